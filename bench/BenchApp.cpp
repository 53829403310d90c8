/*
 * Sets up what a download benchmark needs: chapter videos on disk and the app running headless up
 * to its intro scene. StartApp loads the start scene and hands the frame loop to RunUntil, which
 * callers can go on using with the returned runtime's engine. LongUnitOne stands apart: it starts
 * no app and makes its files through the content-gen program.
 */
#include "BenchApp.h"

#include <chrono>
#include <filesystem>
#include <iostream>

#include "BenchSupport.h"
#include "StartRuntime.h"
#include "app/AppComponents.h"
#include "app/AppOptions.h"
#include "app/AppSettings.h"
#include "engine/core/Engine.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/Runtime.h"

namespace bench {

namespace fs = std::filesystem;

std::vector<std::string> LongUnitOne(const std::string& contentGen, const std::string& root,
                                     double mib) {
    const std::string unitDir = root + "/content/units/01";
    std::vector<std::string> names;
    for (int c = 1; c <= 3; ++c)
        names.push_back("PL_03_01_Chapter_0" + std::to_string(c) + ".mp4");
    bool ready = fs::exists(unitDir + "/AssetBundleInfo_1.txt");
    for (const auto& n : names) {
        std::error_code ec;
        const auto size = fs::file_size(unitDir + "/" + n, ec);
        // 95 % of the asked size passes, so for 100 MiB a file of 95 MiB is kept. `ec` must be
        // checked too: on failure file_size returns the largest value, which would pass the size
        // test.
        ready = ready && !ec && static_cast<double>(size) >= mib * 1024 * 1024 * 0.95;
    }
    if (!ready) {
        std::cout << "making three chapter videos of " << mib << " MiB in " << root << "\n";
        if (RunChild({contentGen, "--out", root, "--units", "1", "--long-mib", std::to_string(mib)})
                .exitCode != 0) {
            std::cerr << "content-gen failed\n";
            return {};
        }
    }
    return names;
}

bool RunUntil(engine::Engine& e, const std::function<bool()>& done, double limitSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(limitSeconds);
    // `done` is asked before the clock, so a condition that already holds succeeds without a
    // frame. The limit is checked between frames; a long frame can overrun it.
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        if (auto* http = e.Get<engine::HttpClient>(); http && http->HasTransfersInFlight()) {
            http->WaitForActivity(std::chrono::milliseconds(20));
        }
        e.RunFrame();
    }
    return true;
}

std::unique_ptr<engine::Runtime> StartApp(const std::string& dataDir, const std::string& host) {
    app::RegisterAppComponents();
    engine::RuntimeOptions ro;
    ro.display = engine::DisplayMode::Headless;
    ro.dataDir = dataDir;
    ro.reachability = engine::ReachabilityOverride::Online;
    ro.logToStderr = false;
    std::unique_ptr<engine::Runtime> runtime = StartRuntimeOrExit(ro);
    app::AppOptions appOptions;
    appOptions.serviceHost = host;
    // Installed before the start scene is loaded, so that the host is set by the time its frames
    // run.
    app::AppSettings::Install(*runtime, appOptions);
    engine::Engine& e = runtime->engine();
    auto& scenes = e.scenes();
    if (!scenes.LoadSceneNow("Start") ||
        !RunUntil(
            e, [&] { return scenes.ActiveScene().name() == "Intro"; }, 30)) {
        std::cerr << "the start scene did not reach \"Intro\"\n";
        return nullptr;
    }
    return runtime;
}

}  // namespace bench
