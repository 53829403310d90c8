#include "engine/core/Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "engine/core/RealClock.h"
#include "engine/core/VirtualClock.h"

namespace engine {

namespace {
Engine* g_engine = nullptr;
}

Engine::Engine(EngineConfig config)
    : config_(std::move(config)),
      clock_(config_.clock == ClockMode::Real
                 ? std::unique_ptr<Clock>(std::make_unique<RealClock>())
                 : std::make_unique<VirtualClock>(config_.fixedStep)),
      routines_(time_) {
    previous_ = g_engine;
    g_engine = this;
    Log::SetCurrent(&log_);
    scenes_ = std::make_unique<SceneManager>(*this, config_.buildList);
}

const AssetSource& Engine::assets() const {
    if (!config_.assets)
        throw std::logic_error("the engine has no packaged assets");
    return *config_.assets;
}

void Engine::UseAssets(std::shared_ptr<const AssetSource> assets,
                       std::vector<std::string> buildList) {
    config_.assets = std::move(assets);
    config_.buildList = buildList;
    scenes_->SetBuildList(std::move(buildList));
}

Engine::~Engine() {
    // Scene objects go first: their teardown may still use the services and
    // the scene manager itself.
    scenes_->TeardownAll();
    scenes_.reset();
    routines_.Collect();
    while (!services_.empty())
        services_.pop_back();
    g_engine = previous_;
    Log::SetCurrent(previous_ ? &previous_->log_ : nullptr);
}

Engine& Engine::Current() {
    if (!g_engine)
        throw std::logic_error("no engine is running");
    return *g_engine;
}

Engine* Engine::TryCurrent() {
    return g_engine;
}

void Engine::RemoveService(Service* service) {
    for (auto it = services_.begin(); it != services_.end(); ++it) {
        if (it->get() == service) {
            services_.erase(it);
            break;
        }
    }
    serviceCache_.clear();
}

void Engine::PrefetchForServices(const std::vector<std::string>& sceneTexts) {
    for (auto& s : services_)
        s->Prefetch(sceneTexts);
}

void Engine::RunFrame() {
    // The order of one frame:
    //  1. clock: this frame's time and delta
    //  2. services' BeginFrame: platform events, keys and pointer (controls
    //     call their bound operations here), transfers and player events
    //     handed back from worker threads
    //  3. Start of every component that has not started yet, children first
    //  4. Update of every enabled component on an active object
    //  5. routines: next frame, seconds, conditions, requests, loads, routines
    //  6. services' AfterUpdate: tweens, audio sources
    //  7. routines waiting for the end of the frame
    //  8. services' Render: the frame as all of its work left it, so what
    //     the end-of-frame routines set (a slider that follows the video)
    //     is drawn with the picture it follows, in one present
    //  9. deferred destruction, then the scene loads due in this frame
    // 10. services' EndFrame: per-frame input cleared
    // What the workers handed back so far is picked up by this frame.
    wake_->Take();
    const double dt = clock_->Tick();
    time_.frameCount += 1;
    if (time_.frameCount > 1)
        time_.time += dt;
    time_.frameSeconds = time_.frameCount > 1 ? dt : 0.0;

    for (auto& s : services_)
        s->BeginFrame();
    scenes_->RunStarts();
    scenes_->RunUpdates();
    routines_.RunUpdatePhase();
    for (auto& s : services_)
        s->AfterUpdate();
    routines_.RunEndOfFramePhase();
    for (auto& s : services_)
        s->Render();
    scenes_->ProcessEndOfFrame();
    routines_.Collect();
    for (auto& s : services_)
        s->EndFrame();
}

double Engine::SecondsUntilDue() const {
    double due = std::min(scenes_->SecondsUntilDue(), routines_.SecondsUntilDue());
    for (const auto& s : services_) {
        if (due <= 0)
            break;
        due = std::min(due, s->SecondsUntilDue());
    }
    return std::max(due, 0.0);
}

double Engine::RunTurn(double limitSeconds) {
    double slept = 0;
    const double due = SecondsUntilDue();
    if (due <= 0) {
        settled_ = false;
    } else if (!settled_) {
        settled_ = true;  // one more frame, with nothing due
    } else {
        settled_ = false;
        ++idleSleeps_;
        if (clock_->Mode() == ClockMode::Virtual) {
            // A hand-back that came meanwhile is due now; else the clock
            // jumps to the timer, or waits for real for a hand-back.
            if (std::isinf(due)) {
                if (!wake_->WaitFor(limitSeconds))
                    ++idleTimeouts_;
            } else if (!wake_->Take()) {
                slept = due;
            }
        } else {
            const auto start = std::chrono::steady_clock::now();
            const double wait = std::min(due, limitSeconds);
            if (idleWaiter_) {
                if (!wake_->Take())
                    idleWaiter_(wait);
            } else {
                wake_->WaitFor(wait);
            }
            slept = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        clock_->Idled(slept);
    }
    RunFrame();
    return slept;
}

void Engine::Run(std::optional<uint64_t> frames) {
    uint64_t ran = 0;
    const bool sleeps = config_.idle == IdleMode::SleepUntilDue;
    // A run of a given number of frames (--frames) is a run of frames: an
    // idle sleep lasts at most one frame. On the virtual clock nothing but a
    // hand-back can end an endless sleep, which is bounded too.
    double limit = kNothingDue;
    if (frames)
        limit = config_.fixedStep;
    else if (clock_->Mode() == ClockMode::Virtual)
        limit = 1.0;
    while (!quitRequested_ && (!frames || ran < *frames)) {
        if (sleeps) {
            RunTurn(limit);
        } else {
            RunFrame();
        }
        ++ran;
        if (pacer_ && clock_->Mode() == ClockMode::Real)
            pacer_();
    }
}

void Engine::SetFocus(bool hasFocus) {
    scenes_->BroadcastFocus(hasFocus);
}

void Engine::ReportFailure(const std::string& message) {
    if (g_engine) {
        ++g_engine->failures_;
        g_engine->log_.Error(message);
    } else {
        Log::Current().Error(message);
    }
}

}  // namespace engine
