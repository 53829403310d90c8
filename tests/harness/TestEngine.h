#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/net/HttpSettings.h"
#include "engine/platform/Key.h"
#include "engine/runtime/Runtime.h"

namespace engine::test {

struct TestEngineOptions {
    int width = 1920;
    int height = 1080;
    double step = 1.0 / 60.0;
    ReachabilityOverride reachability = ReachabilityOverride::Offline;
    // Empty: a fresh temporary folder, removed afterwards. Given: used and kept,
    // so that a later engine can see what an earlier one stored.
    std::string dataDir;
    std::string assetsRoot;  // empty: the build's packaged assets
    // The app's --service-host; nothing: the packaged settings.
    std::optional<std::string> serviceHost;
};

// The app's engine, headless, on the virtual clock, with helpers to step
// frames, advance time, press keys, move the pointer, set the screen and
// the reachability, and read the log.
class TestEngine {
  public:
    explicit TestEngine(TestEngineOptions options = {});
    ~TestEngine();
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    Engine& engine() { return runtime_->engine(); }
    SceneManager& scenes() { return engine().scenes(); }
    Runtime& runtime() { return *runtime_; }
    const std::string& dataDir() const { return dataDir_; }

    void Step(int frames = 1);
    // Runs frames until `seconds` of engine time have passed.
    void AdvanceTime(double seconds);
    // Runs frames until the condition holds; false if it still fails after
    // `maxFrames`. Between frames it gives background transfers a moment of
    // real time, bounded, so loopback replies arrive without racing ahead.
    bool StepUntil(const std::function<bool()>& condition, int maxFrames = 6000);

    // Loads the scene at once, as the app's start does; false on error.
    bool LoadScene(const std::string& name);

    // Input for the next frame.
    void PressKey(Key key);
    void PointerDown(float x, float y);
    void PointerMove(float x, float y);
    void PointerUp(float x, float y);
    // A press and release at one point, over two frames.
    void Click(float x, float y);

    // Replaces the HTTP client with one whose settings `change` adjusted
    // (shorter limits, a movable limit clock). Call it before requests start.
    void ReplaceHttpClient(const std::function<void(HttpSettings&)>& change);

    void SetScreen(int width, int height);
    void SetReachability(ReachabilityOverride reachability);

    // Puts `service` in place of the engine's service of kind Base (the
    // desktop's permission bridge, its Java interop): for test doubles.
    template <class Base, class T>
    T& Replace(std::unique_ptr<T> service) {
        if (Base* old = engine().Get<Base>())
            engine().RemoveService(old);
        return *engine().AddService(std::move(service));
    }

    MemoryLogSink& log() { return *sink_; }
    bool LogContains(std::string_view text) const { return sink_->Contains(text); }

  private:
    std::string dataDir_;
    bool ownsDataDir_ = false;
    std::shared_ptr<MemoryLogSink> sink_;
    std::unique_ptr<Runtime> runtime_;
};

// A new empty temporary folder for a test.
std::string MakeTempDir(const std::string& prefix);

}  // namespace engine::test
