// What an idle frame costs as the scene grows: the engine as the app runs
// it, headless, with a canvas of ten pictures, one component with an Update
// and N objects that have no per-frame work, for N = 100 and N = 10,000 in
// the same run (the small scene is the peer). Median of R rounds of F
// frames each, alternating the two.
// Goal: the 10,000-object frame within 2 x the 100-object frame.
//
//   bench_idle_frame [--rounds R] [--frames F]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "StartRuntime.h"
#include "engine/core/Component.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutBox.h"

namespace {

class Watcher : public engine::Component {
  public:
    int frames = 0;

  protected:
    void Update() override { ++frames; }
};

class Marker : public engine::Component {};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Microseconds per frame of an idle scene of `objects` plain objects.
double IdleFrame(int objects, int frames) {
    const auto data = std::filesystem::temp_directory_path() /
                      ("pomlaro-bench-idle-frame-" + std::to_string(::getpid()));
    std::filesystem::create_directories(data);
    double us = 0;
    {
        engine::RuntimeOptions options;
        options.display = engine::DisplayMode::Headless;
        options.screenWidth = 1920;
        options.screenHeight = 1080;
        options.dataDir = data.string();
        options.logToStderr = false;
        options.reachability = engine::ReachabilityOverride::Offline;
        const std::unique_ptr<engine::Runtime> started = StartRuntimeOrExit(options);
        engine::Runtime& runtime = *started;
        engine::Engine& e = runtime.engine();
        e.scenes().CreateObject("Watcher")->AddComponent<Watcher>();
        engine::SceneObject* canvas = e.scenes().CreateObject("Canvas");
        canvas->AddComponent<engine::Canvas>();
        for (int i = 0; i < 10; ++i) {
            auto* tile = canvas->AddChild(std::make_unique<engine::SceneObject>("Tile"));
            auto* box = tile->AddComponent<engine::LayoutBox>();
            box->size = engine::Vec2{150, 150};
            tile->SetLocalPosition({-800.0f + 160.0f * i, 0, 0});
            tile->AddComponent<engine::Image>()->color = engine::Color{0.2f, 0.5f, 0.9f, 1};
        }
        engine::SceneObject* world = e.scenes().CreateObject("World");
        for (int i = 0; i < objects; ++i)
            world->AddChild(std::make_unique<engine::SceneObject>("Thing"))->AddComponent<Marker>();
        for (int i = 0; i < 10; ++i)
            e.RunFrame();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i)
            e.RunFrame();
        us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                 .count() /
             frames;
    }
    std::filesystem::remove_all(data);
    return us;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    int frames = 2000;
    bench::ReadFlags(argc, argv,
                     {{"--rounds", [&](const std::string& v) { rounds = bench::Rounds(v); }},
                      {"--frames", [&](const std::string& v) { frames = std::stoi(v); }}},
                     "usage: bench_idle_frame [--rounds R] [--frames F]");
    std::vector<double> small, large;
    for (int r = 0; r < rounds; ++r) {
        small.push_back(IdleFrame(100, frames));
        large.push_back(IdleFrame(10000, frames));
        std::printf("round %d: 100 objects %.2f us a frame, 10,000 objects %.2f us\n", r,
                    small.back(), large.back());
    }
    const double s = Median(small);
    const double l = Median(large);
    std::printf(
        "idle frame: 100 objects %.2f us, 10,000 objects %.2f us (medians of %d rounds of %d "
        "frames); ratio %.2f; goal at most 2: %s\n",
        s, l, rounds, frames, l / s, l / s <= 2.0 ? "met" : "missed");
    return 0;
}
