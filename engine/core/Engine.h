#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/assets/AssetSource.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/RoutineScheduler.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Service.h"
#include "engine/core/Time.h"
#include "engine/core/TypeRegistry.h"
#include "engine/core/WakeSignal.h"

namespace engine {

// Whether the frame loop ticks every frame or sleeps while nothing is due.
enum class IdleMode { EveryFrame, SleepUntilDue };

struct EngineConfig {
    ClockMode clock = ClockMode::Virtual;
    IdleMode idle = IdleMode::EveryFrame;
    double fixedStep = 1.0 / 60.0;  // seconds per frame on the virtual clock
    // The packaged assets: scenes/NAME.json scene files, templates/NAME.json
    // object templates, and what the services read; null: none yet.
    std::shared_ptr<const AssetSource> assets;
    std::vector<std::string> buildList;
};

// The running engine: clock, log, scenes, routines and the services of the
// other facilities. One engine runs at a time; code reaches it through
// Engine::Current().
class Engine {
  public:
    explicit Engine(EngineConfig config);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Current();
    static Engine* TryCurrent();

    Log& log() { return log_; }
    const Time& time() const { return time_; }
    Clock& clock() { return *clock_; }
    SceneManager& scenes() { return *scenes_; }
    RoutineScheduler& routines() { return routines_; }
    TypeRegistry& types() { return TypeRegistry::Global(); }
    const EngineConfig& config() const { return config_; }
    // The packaged assets. Asking an engine that was given none is a bug of
    // the code that made it (std::logic_error).
    const AssetSource& assets() const;
    // Assets opened after the engine (a run opens them once its log is
    // ready, so that a failure to open them is logged), with their build list.
    void UseAssets(std::shared_ptr<const AssetSource> assets, std::vector<std::string> buildList);

    // Services are kept in the order added; their frame hooks run in that order.
    template <class T>
    T* AddService(std::unique_ptr<T> service);
    template <class T>
    T* Get() const;
    // The service, or a logic_error naming the missing type.
    template <class T>
    T& Require() const;
    // Removes and destroys a service (tests swap devices this way).
    void RemoveService(Service* service);
    // Tells every service the texts of a scene about to load (Service::Prefetch).
    void PrefetchForServices(const std::vector<std::string>& sceneTexts);

    void RunFrame();
    // Runs frames until Quit, or until `frames` frames have run. With
    // IdleMode::SleepUntilDue each frame is a RunTurn; with a number of
    // frames, one whose sleep lasts at most a frame's step.
    void Run(std::optional<uint64_t> frames = std::nullopt);

    // Seconds until a frame is due: 0 when the next frame has work (input,
    // starts, loads, routines polled every frame, tweens, playback, an
    // Update that needs every frame), the nearest timer's remaining time,
    // or kNothingDue.
    double SecondsUntilDue() const;
    // One turn of the sleeping frame loop, then a frame. A frame in which
    // something was due is always followed by one more, so that every
    // per-frame step sees what it changed; after that, while nothing is due,
    // the loop sleeps until the nearest timer, input or a worker's hand-back
    // (Wake). On the virtual clock a timer's sleep takes no real time, the
    // clock jumps to it; a sleep that only a hand-back can end waits for it
    // at most `limitSeconds` of real time. Returns the seconds slept.
    double RunTurn(double limitSeconds = kNothingDue);
    // Sleeps so far, and the frames run by RunTurn without sleeping.
    uint64_t IdleSleeps() const { return idleSleeps_; }
    // Sleeps that only a hand-back could end and that ran to their limit.
    uint64_t IdleTimeouts() const { return idleTimeouts_; }
    // Ends an idle sleep; any thread.
    void Wake() { wake_->Raise(); }
    const std::shared_ptr<WakeSignal>& wakeSignal() const { return wake_; }
    // How an idle sleep on the real clock waits (a window waits for its
    // events, which the wake signal's notifier then posts); by default on
    // the wake signal alone.
    void SetIdleWaiter(std::function<void(double seconds)> waiter) {
        idleWaiter_ = std::move(waiter);
    }
    void Quit() { quitRequested_ = true; }
    bool QuitRequested() const { return quitRequested_; }

    // Focus lost or regained: every live component hears it.
    void SetFocus(bool hasFocus);

    // An engine failure: logged at error level and counted, so that a run
    // with --frames can exit non-zero.
    static void ReportFailure(const std::string& message);
    size_t FailureCount() const { return failures_; }

    // Called once per frame by the frame loop when real time runs, to keep
    // frames from running faster than the display; services may replace it.
    void SetFramePacer(std::function<void()> pacer) { pacer_ = std::move(pacer); }

  private:
    EngineConfig config_;
    Log log_;
    Time time_;
    std::unique_ptr<Clock> clock_;
    RoutineScheduler routines_;
    std::unique_ptr<SceneManager> scenes_;
    std::vector<std::unique_ptr<Service>> services_;
    mutable std::unordered_map<std::type_index, Service*> serviceCache_;
    std::function<void()> pacer_;
    std::shared_ptr<WakeSignal> wake_ = std::make_shared<WakeSignal>();
    std::function<void(double)> idleWaiter_;
    bool settled_ = false;  // the last frame ran with nothing due
    uint64_t idleSleeps_ = 0;
    uint64_t idleTimeouts_ = 0;
    size_t failures_ = 0;
    bool quitRequested_ = false;
    Engine* previous_ = nullptr;
};

template <class T>
T* Engine::AddService(std::unique_ptr<T> service) {
    T* raw = service.get();
    services_.push_back(std::move(service));
    serviceCache_.clear();
    return raw;
}

template <class T>
T* Engine::Get() const {
    auto it = serviceCache_.find(typeid(T));
    if (it != serviceCache_.end())
        return static_cast<T*>(it->second);
    for (auto& s : services_) {
        if (auto* t = dynamic_cast<T*>(s.get())) {
            serviceCache_[typeid(T)] = t;
            return t;
        }
    }
    return nullptr;
}

template <class T>
T& Engine::Require() const {
    if (T* t = Get<T>())
        return *t;
    throw std::logic_error(std::string("the engine has no service of type ") + typeid(T).name());
}

// Shorthands for the current engine.
inline SceneManager& Scenes() {
    return Engine::Current().scenes();
}
inline const Time& CurrentTime() {
    return Engine::Current().time();
}

}  // namespace engine
