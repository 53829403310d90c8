// The cost of one frame of the engine core: 1,000 active objects with three
// components each, every component updated each frame.
#include <benchmark/benchmark.h>

#include "engine/core/Engine.h"

namespace {

class Spin : public engine::Component {
  public:
    float value = 0;

  protected:
    void Update() override { value += 1.0f; }
};

class Mover : public engine::Component {
  protected:
    void Update() override {
        auto p = object().localPosition();
        p.x += 0.5f;
        object().SetLocalPosition(p);
    }
};

class Idle : public engine::Component {};

void BM_FrameWith1000Objects(benchmark::State& state) {
    engine::EngineConfig config;
    config.clock = engine::ClockMode::Virtual;
    engine::Engine e(config);
    const int objects = static_cast<int>(state.range(0));
    for (int i = 0; i < objects; ++i) {
        auto* o = e.scenes().CreateObject("Object " + std::to_string(i));
        o->AddComponent<Spin>();
        o->AddComponent<Mover>();
        o->AddComponent<Idle>();
    }
    e.RunFrame();  // starts
    for (auto _ : state)
        e.RunFrame();
    state.counters["components"] = objects * 3;
}
BENCHMARK(BM_FrameWith1000Objects)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same scene with every object under one parent, so deactivation walks
// are measured too: the parent toggles every frame.
void BM_ToggleParentOf1000Objects(benchmark::State& state) {
    engine::EngineConfig config;
    config.clock = engine::ClockMode::Virtual;
    engine::Engine e(config);
    auto* root = e.scenes().CreateObject("Root");
    for (int i = 0; i < 1000; ++i) {
        auto* o =
            root->AddChild(std::make_unique<engine::SceneObject>("Object " + std::to_string(i)));
        o->AddComponent<Spin>();
        o->AddComponent<Mover>();
        o->AddComponent<Idle>();
    }
    e.RunFrame();
    bool on = true;
    for (auto _ : state) {
        on = !on;
        root->SetActive(on);
        e.RunFrame();
    }
}
BENCHMARK(BM_ToggleParentOf1000Objects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
