/*
 * Starts a headless runtime on a data folder and drives it one frame at a time. The constructor
 * registers the app's components before the runtime starts and installs the app's settings once it
 * runs. The pointer and key helpers queue input, so a test has to step a frame before it can
 * expect a reaction. Stepping runs at the fixed step from the options, while StepUntil also waits
 * briefly in real time for transfers and bundle decoding.
 */
#include "tests/harness/TestEngine.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/AppComponents.h"
#include "app/AppOptions.h"
#include "app/AppSettings.h"
#include "engine/bundle/BundleService.h"
#include "engine/net/HttpClient.h"
#include "engine/net/Reachability.h"
#include "engine/platform/Input.h"
#include "engine/platform/Screen.h"
#include "tests/harness/ErrorText.h"

namespace engine::test {

std::string MakeTempDir(const std::string& prefix) {
    static std::atomic<int> counter{0};
    // The process id keeps test programs running side by side apart, and the counter keeps folders
    // within one program apart: the first two calls with "x" in process 4711 give x-4711-0 and
    // x-4711-1.
    auto dir = std::filesystem::temp_directory_path() /
               (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids are reused, so a folder of this name may be left from an earlier run; clearing
    // it makes the new one empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

TestEngine::TestEngine(TestEngineOptions options) {
    app::RegisterAppComponents();
    if (options.dataDir.empty()) {
        dataDir_ = MakeTempDir("pomlaro-test");
        ownsDataDir_ = true;
    } else {
        dataDir_ = options.dataDir;
    }
    RuntimeOptions ro;
    ro.display = DisplayMode::Headless;
    ro.screenWidth = options.width;
    ro.screenHeight = options.height;
    ro.dataDir = dataDir_;
    ro.assetsRoot = options.assetsRoot;
    ro.fixedStep = options.step;
    ro.reachability = options.reachability;
    ro.logToStderr = false;
    // The sink goes in before the services, so it sees what they log at start.
    sink_ = std::make_shared<MemoryLogSink>();
    ro.onLogReady = [sink = sink_](Runtime& runtime) -> Result<void> {
        runtime.engine().log().AddSink(sink);
        return Ok();
    };
    runtime_ = ValueOrThrow(Runtime::Start(ro));
    app::AppOptions appOptions;
    appOptions.serviceHost = options.serviceHost;
    app::AppSettings::Install(*runtime_, appOptions);
}

TestEngine::~TestEngine() {
    // The runtime goes first, so its services are shut down before the folder they store into is
    // removed.
    runtime_.reset();
    if (ownsDataDir_) {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
    }
}

void TestEngine::Step(int frames) {
    for (int i = 0; i < frames; ++i)
        engine().RunFrame();
}

void TestEngine::AdvanceTime(double seconds) {
    // The small slack absorbs rounding in the summed steps. At 1/60 s, one second should take 60
    // frames; a sum that ends a hair below 1.0 would otherwise run a 61st.
    const double until = engine().time().time + seconds - 1e-9;
    while (engine().time().time < until)
        engine().RunFrame();
}

bool TestEngine::StepUntil(const std::function<bool()>& condition, int maxFrames) {
    // The condition is tested before each frame, so one that already holds runs no frame. The test
    // after the loop covers the last frame, and is the only one when maxFrames is 0.
    for (int i = 0; i < maxFrames; ++i) {
        if (condition())
            return true;
        if (auto* http = engine().Get<HttpClient>(); http && http->HasTransfersInFlight()) {
            // Real I/O is under way on loopback: let it move before the next frame.
            http->WaitForActivity(std::chrono::milliseconds(50));
        }
        if (auto* bundles = engine().Get<BundleService>(); bundles && bundles->Busy()) {
            // So does a bundle's decoding on its worker.
            bundles->WaitForActivity(std::chrono::milliseconds(50));
        }
        engine().RunFrame();
    }
    return condition();
}

bool TestEngine::LoadScene(const std::string& name) {
    return scenes().LoadSceneNow(name);
}

void TestEngine::PressKey(Key key) {
    engine().Require<Input>().QueueKeyDown(key);
}

void TestEngine::PointerDown(float x, float y) {
    engine().Require<Input>().QueuePointer({PointerPhase::Down, x, y, 0});
}
void TestEngine::PointerMove(float x, float y) {
    engine().Require<Input>().QueuePointer({PointerPhase::Move, x, y, 0});
}
void TestEngine::PointerUp(float x, float y) {
    engine().Require<Input>().QueuePointer({PointerPhase::Up, x, y, 0});
}

void TestEngine::Click(float x, float y) {
    PointerDown(x, y);
    // A frame between the two events lets the press be handled before the release is queued.
    Step();
    PointerUp(x, y);
    Step();
}

void TestEngine::ReplaceHttpClient(const std::function<void(HttpSettings&)>& change) {
    // Starts from a copy of the running client's settings, so `change` needs to touch only what
    // should differ.
    HttpSettings settings = engine().Require<HttpClient>().settings();
    change(settings);
    Replace<HttpClient>(ValueOrThrow(HttpClient::Create(settings)));
}

void TestEngine::SetScreen(int width, int height) {
    engine().Require<Screen>().SetSize(width, height);
}

void TestEngine::SetReachability(ReachabilityOverride reachability) {
    engine().Require<Reachability>().SetMode(ReachabilityModeFor(reachability));
}

}  // namespace engine::test
