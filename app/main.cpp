/*
 * Starts the program: answers the help and version flags, parses the other options, starts the
 * runtime, installs the settings and runs until the end. Each flag parser works on what the one
 * before it left, with the engine first and the app second. The exit code is 0 for help and
 * version, 2 for flags that cannot be used, 1 for a failed start or an escaped exception, and
 * otherwise what Run returns.
 */
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/AppComponents.h"
#include "app/AppOptions.h"
#include "app/AppSettings.h"
#include "app/Permission/Scripts/RequestPermission.h"
#include "engine/runtime/Runtime.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Looked for before any parsing, so help and version work even beside an invalid flag; the
    // first of them on the line wins.
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << "pomlaro: the video-learning app\n\nusage: pomlaro [options]\n\n"
                      << engine::EngineFlagsHelp() << app::AppFlagsHelp()
                      << "  --version            show the version and exit\n";
            return 0;
        }
        if (a == "--version") {
            std::cout << app::VersionText() << "\n";
            return 0;
        }
    }
    engine::RuntimeOptions options;
    for (auto type :
         {app::PermissionType::Write, app::PermissionType::Camera, app::PermissionType::Location,
          app::PermissionType::Mic, app::PermissionType::Bluetooth}) {
        options.knownPermissions.push_back(app::AndroidPermissionName(type));
    }
    // Receives the arguments the engine parser hands on, which then go to the app's parser.
    std::vector<std::string> rest;
    if (const engine::Result<void> parsed = engine::ParseEngineFlags(args, options, rest);
        !parsed) {
        std::cerr << "pomlaro: " << parsed.error().Text() << "\n";
        return 2;
    }
    app::AppOptions appOptions;
    if (const engine::Result<void> parsed = app::ParseAppFlags(rest, appOptions); !parsed) {
        std::cerr << "pomlaro: " << parsed.error().Text() << "\n";
        return 2;
    }
    try {
        app::RegisterAppComponents();
        // The run's first line names the settings, before the services log;
        // the settings read for it are the ones installed.
        std::optional<app::AppSettings> settings;
        // The hook holds references to appOptions and settings, both local to main, so it may run
        // only while they exist. settings is declared before the runtime and therefore outlives
        // it.
        options.onLogReady = [&appOptions,
                              &settings](engine::Runtime& runtime) -> engine::Result<void> {
            // Settings that cannot be used end the start, which says why.
            try {
                settings = app::AppSettings::Resolve(runtime, appOptions);
            } catch (const std::exception& e) {
                // Turns the exception into an error value, so the start ends by its normal failure
                // path and not by an exception thrown through Runtime::Start.
                return engine::Error{engine::ErrorKind::BadData, e.what()};
            }
            runtime.engine().log().Info(app::RunStartLine(runtime, *settings));
            return engine::Ok();
        };
        engine::Result<std::unique_ptr<engine::Runtime>> runtime = engine::Runtime::Start(options);
        // A start that fails has said why, to standard error and the log file.
        if (!runtime)
            return 1;
        // Reading *settings relies on the hook having run during the successful start; the
        // optional is empty until then. The settings are installed before Run, so they are in
        // place when it begins.
        app::AppSettings::Install(**runtime, std::move(*settings));
        return (*runtime)->Run();
    } catch (const std::exception& e) {
        std::cerr << "pomlaro: " << e.what() << "\n";
        return 1;
    } catch (...) {
        std::cerr << "pomlaro: stopped by an unknown exception\n";
        return 1;
    }
}
