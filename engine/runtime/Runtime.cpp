#include "engine/runtime/Runtime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/anim/Animation.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/bundle/BundleService.h"
#include "engine/net/HttpClient.h"
#include "engine/net/Reachability.h"
#include "engine/platform/Input.h"
#include "engine/platform/JavaInterop.h"
#include "engine/platform/LibraryLogs.h"
#include "engine/platform/NativeDialog.h"
#include "engine/platform/Permissions.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"
#include "engine/render/Renderer.h"
#include "engine/script/ScriptRunner.h"
#include "engine/storage/Paths.h"
#include "engine/storage/PreferenceStore.h"
#include "engine/storage/Storage.h"
#include "engine/tween/Tween.h"
#include "engine/ui/DrawnDialogs.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiSystem.h"
#include "engine/video/VideoComponents.h"
#include "engine/video/VideoService.h"

#ifndef POMLARO_DEFAULT_ASSETS_DIR
#define POMLARO_DEFAULT_ASSETS_DIR ""
#endif

namespace engine {

namespace {

std::vector<std::string> ReadBuildList(const std::string& scenesDir) {
    const std::string path = scenesDir + "/BuildList.json";
    std::ifstream in(path);
    if (!in)
        return {};
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("scenes") || !j["scenes"].is_array()) {
        Log::Current().Error(path + ": the build list must be {\"scenes\": [NAME, ...]}");
        return {};
    }
    std::vector<std::string> out;
    for (auto& s : j["scenes"]) {
        if (s.is_string())
            out.push_back(s.get<std::string>());
    }
    return out;
}

}  // namespace

ReachabilityMode ReachabilityModeFor(ReachabilityOverride o) {
    switch (o) {
        case ReachabilityOverride::Online:
            return ReachabilityMode::ForceOnline;
        case ReachabilityOverride::Offline:
            return ReachabilityMode::ForceOffline;
        case ReachabilityOverride::None:
            break;
    }
    return ReachabilityMode::Detect;
}

std::vector<std::string> FallbackFonts(const std::string& folder) {
    std::vector<std::string> fonts;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".ttf" || entry.path().extension() == ".otf")
            fonts.push_back(entry.path().string());
    }
    // The numbers their names start with give the order.
    std::sort(fonts.begin(), fonts.end());
    return fonts;
}

std::string DefaultAssetsRoot() {
    if (const char* env = std::getenv("POMLARO_ASSETS"); env && *env)
        return env;
    return POMLARO_DEFAULT_ASSETS_DIR;
}

Runtime::Runtime(RuntimeOptions options) : options_(std::move(options)) {
    dataDir_ =
        options_.dataDir.empty() ? Paths::DefaultDataDir(options_.appName) : options_.dataDir;
    assetsRoot_ = options_.assetsRoot.empty() ? DefaultAssetsRoot() : options_.assetsRoot;

    Paths paths;
    paths.dataDir = dataDir_;
    paths.assetsDir = assetsRoot_ + "/media";
    paths.namedAssetsDir = assetsRoot_ + "/named";
    paths.scenesDir = assetsRoot_ + "/scenes";
    paths.stagingDir = dataDir_ + "/.staging";

    EngineConfig config;
    config.clock = options_.display == DisplayMode::Headless ? ClockMode::Virtual : ClockMode::Real;
    config.fixedStep = options_.fixedStep;
    config.scenesDir = paths.scenesDir;
    config.templatesDir = assetsRoot_ + "/templates";
    config.buildList = ReadBuildList(paths.scenesDir);
    engine_ = std::make_unique<Engine>(config);

    Log& log = engine_->log();
    if (options_.logToStderr)
        log.AddSink(std::make_shared<StderrLogSink>());

    // Storage comes first: it creates the data folder that the log file needs.
    auto* storage = engine_->AddService(std::make_unique<Storage>(paths));
    const std::string logFile =
        options_.logFile.empty() ? dataDir_ + "/pomlaro.log" : options_.logFile;
    auto fileSink = std::make_shared<FileLogSink>(
        logFile, options_.logMaxBytes > 0 ? LogRotation::KeepOneOld : LogRotation::None,
        options_.logMaxBytes);
    if (fileSink->IsOpen()) {
        log.AddSink(fileSink);
    } else {
        log.Error("cannot open the log file " + logFile);
    }
    if (options_.onLogReady)
        options_.onLogReady(*this);
    // What SDL and ALSA print of their own accord goes to the log at debug
    // level instead of straight to standard error.
    RouteLibraryLogs();

    // The renderer pumps the window's events, so it comes before the input
    // that turns them into this frame's keys and pointer.
    RegisterUiComponents();
    RegisterAnimationComponents();
    RendererSettings rs;
    rs.target =
        options_.display == DisplayMode::Headless ? RenderTarget::Offscreen : RenderTarget::Window;
    rs.width = options_.screenWidth;
    rs.height = options_.screenHeight;
    rs.title = options_.appName;
    rs.namedAssetsDir = paths.namedAssetsDir;
    rs.fallbackFonts = FallbackFonts(assetsRoot_ + "/fonts/fallback");
    auto* renderer = engine_->AddService(std::make_unique<Renderer>(rs));
    engine_->AddService(std::make_unique<Input>());
    // After the input: controls take this frame's pointer.
    engine_->AddService(std::make_unique<UiSystem>(renderer));
    engine_->AddService(std::make_unique<Tween>());
    engine_->AddService(std::make_unique<Screen>(options_.screenWidth, options_.screenHeight));
    engine_->AddService(std::make_unique<System>(
        options_.display == DisplayMode::Headless ? UrlOpening::RecordOnly : UrlOpening::System));
    // A damaged store or a full disk must not stop the app: the store is
    // made afresh or read only, and says so in the log.
    engine_->AddService(PreferenceStore::OpenOrRecover(dataDir_ + "/prefs.sqlite"));
    AddPermissionServices(*storage, renderer->window());
    engine_->AddService(std::make_unique<Reachability>(ReachabilityModeFor(options_.reachability)));
    HttpSettings http;
    // A folder of its own, so its clean-up at start never meets the storage's.
    http.stagingDir = paths.stagingDir + "/http";
    // Outside the staging folder, which is emptied at start: these stay.
    http.partialDir = dataDir_ + "/.partial";
    engine_->AddService(std::make_unique<HttpClient>(http));
    // After the HTTP client: bundle requests go on from its reports.
    engine_->AddService(std::make_unique<BundleService>());
    // Headless runs and tests mix on the null device at the engine clock's
    // pace; a window gets the SDL device, or the null one if it cannot open.
    engine_->AddService(std::make_unique<AudioMixer>(
        options_.display == DisplayMode::Headless ? AudioDeviceKind::Null : AudioDeviceKind::Sdl,
        paths.namedAssetsDir));
    engine_->types().Add<AudioSource>("AudioSource");
    engine_->types().AllowInContent("AudioSource");
    RegisterVideoComponents();
    engine_->AddService(std::make_unique<VideoService>());

    if (options_.script) {
        // Last, so that it sees each frame whole; what it presses reaches
        // the input in the next frame.
        ScriptSettings settings;
        settings.screenshotDir = options_.scriptOut;
        scriptRunner_ =
            engine_->AddService(std::make_unique<ScriptRunner>(*options_.script, settings));
        // An app that ends the process ends it with the script's verdict.
        engine_->Require<System>().SetProcessExit([runner = scriptRunner_](int code) {
            const int exitCode = runner->ProcessEnding(code);
            std::fflush(nullptr);
            std::_Exit(exitCode);
        });
    }

    if (config.clock == ClockMode::Real) {
        // Without a display to wait for, frames are paced to 60 per second.
        engine_->SetFramePacer([next = std::chrono::steady_clock::now()]() mutable {
            next += std::chrono::microseconds(16667);
            auto now = std::chrono::steady_clock::now();
            if (next > now) {
                std::this_thread::sleep_until(next);
            } else {
                next = now;
            }
        });
    }
}

void Runtime::AddPermissionServices(Storage& storage, SDL_Window* window) {
    DesktopPermissionSettings permissions;
    permissions.mode = options_.permissions;
    permissions.answers = options_.permissionAnswers;
    permissions.stateFile = dataDir_ + "/permissions.json";
    permissions.storage = &storage;
    permissions.appName = options_.appName;
    permissions.knownPermissions = options_.knownPermissions;
    engine_->AddService(std::make_unique<DesktopPermissionBridge>(std::move(permissions)));
    // A window shows message boxes, and draws a dialog itself when the
    // system has none to show.
    if (window) {
        engine_->AddService(
            std::make_unique<MessageBoxDialogs>(window, std::make_unique<DrawnDialogs>()));
    } else {
        engine_->AddService(std::make_unique<DrawnDialogs>());
    }
    // The desktop has no Java: the interop's calls fail, saying so.
    engine_->AddService(std::make_unique<NoJavaRuntime>());
}

Runtime::~Runtime() {
    engine_.reset();
}

int Runtime::Run() {
    Engine& e = *engine_;
    bool loaded = false;
    if (!options_.firstScene.empty()) {
        loaded = e.scenes().LoadSceneNow(options_.firstScene);
    } else if (!e.scenes().BuildList().empty()) {
        loaded = e.scenes().LoadSceneNow(e.scenes().BuildList().front());
    } else {
        Engine::ReportFailure("the build list is empty: " + e.config().scenesDir +
                              "/BuildList.json");
    }
    if (!loaded)
        return 1;
    try {
        e.Run(options_.frames);
    } catch (const std::exception& ex) {
        // Hooks and routines report their own failures; this one left the
        // frame loop (a service, the loop itself), so the run ends here.
        Engine::ReportFailure(std::string("the frame loop stopped: ") + ex.what());
        return 1;
    }
    if (scriptRunner_) {
        scriptRunner_->RunEnded(e.QuitRequested() ? RunEnd::Quit : RunEnd::FrameLimit);
        if (scriptRunner_->outcome() == ScriptRunner::Outcome::Failed)
            return ScriptRunner::kStepFailedExitCode;
    }
    if (!options_.screenshot.empty()) {
        try {
            e.Require<Renderer>().CaptureFrame().SavePng(options_.screenshot);
            e.log().Info("screenshot saved to " + options_.screenshot);
        } catch (const std::exception& ex) {
            Engine::ReportFailure(std::string("screenshot failed: ") + ex.what());
        }
    }
    return e.FailureCount() == 0 ? 0 : 1;
}

}  // namespace engine
