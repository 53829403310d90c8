#pragma once

#include <limits>
#include <string>
#include <vector>

namespace engine {

// What a frame-loop participant answers when nothing of its own is due.
inline constexpr double kNothingDue = std::numeric_limits<double>::infinity();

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
    // Seconds until the service next needs a frame: 0 for the next one
    // (work under way that it polls), kNothingDue when it waits for nothing
    // or is woken by its worker's hand-back (Engine::Wake). The frame loop
    // sleeps while nothing is due.
    virtual double SecondsUntilDue() const { return kNothingDue; }
    // A scene is about to be loaded (SceneManager::Prefetch): the texts of
    // its file, for what the service may prepare beforehand, off the frame.
    virtual void Prefetch(const std::vector<std::string>& sceneTexts) { (void)sceneTexts; }
};

}  // namespace engine
