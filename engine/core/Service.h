#pragma once

namespace engine {

// A facility plugged into the engine (input, transfers, audio, drawing,
// tweens). The engine calls its frame hooks at fixed points of every frame;
// see Engine::RunFrame for the order.
class Service {
  public:
    virtual ~Service() = default;
    // Input and work handed back from worker threads.
    virtual void BeginFrame() {}
    // After the components' updates and the routines: tweens, audio sources.
    virtual void AfterUpdate() {}
    virtual void Render() {}
    // After deferred destruction and scene loads: per-frame state cleared.
    virtual void EndFrame() {}
};

}  // namespace engine
