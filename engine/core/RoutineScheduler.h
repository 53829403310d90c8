#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/core/Service.h"
#include "engine/core/Time.h"

namespace engine {

class Component;
class RoutineScheduler;

// The scheduler's record of one started routine.
class RoutineState {
  public:
    Routine::Handle handle;
    RoutineScheduler* scheduler = nullptr;
    Component* owner = nullptr;
    std::weak_ptr<void> ownerAlive;
    std::string name;
    bool stopped = false;
    bool finished = false;
    bool running = false;
    bool waiting = false;  // suspended on `wait`
    Wait wait;
    double deadline = 0;       // for Seconds waits
    uint64_t issuedFrame = 0;  // frame in which the wait began
    uint64_t lastPass = 0;     // the pass that last resumed it
    std::vector<std::weak_ptr<RoutineState>> waiters;

    bool isDone() const { return finished || stopped; }
};

// Runs the routines of every component as a polling scheduler: each phase of
// a frame visits the suspended routines once and resumes those whose wait is
// over. Stopping only marks a routine; its frame is destroyed between
// resumptions, never while it runs.
class RoutineScheduler {
  public:
    explicit RoutineScheduler(const Time& time);
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    // Runs the routine at once up to its first wait.
    RoutineHandle Start(Component* owner, std::string name, Routine routine);

    void Stop(const RoutineHandle& handle);
    void StopNamed(const Component* owner, std::string_view name);
    void StopAll(const Component* owner);

    // Resumes routines waiting for the next frame, seconds, a condition or
    // another routine.
    void RunUpdatePhase();
    // Resumes routines waiting for the end of the frame.
    void RunEndOfFramePhase();
    // Destroys the frames of stopped and finished routines that are not running.
    void Collect();

    size_t ActiveCount() const;
    // Seconds until a waiting routine is due: 0 for waits that are polled
    // every frame, the nearest timer's remaining time, or kNothingDue.
    double SecondsUntilDue() const;
    size_t ActiveCount(const Component* owner) const;

  private:
    enum class Phase { Update, EndOfFrame };
    void RunPhase(Phase phase);
    bool IsReady(const RoutineState& s, Phase phase) const;
    void Resume(const std::shared_ptr<RoutineState>& s);
    void AfterResume(const std::shared_ptr<RoutineState>& s);
    void WakeWaiters(RoutineState& s);

    const Time& time_;
    std::vector<std::shared_ptr<RoutineState>> routines_;
    uint64_t pass_ = 0;
    std::shared_ptr<char> selfAlive_ =
        std::make_shared<char>(0);  // owner token of ownerless routines
    int depth_ = 0;                 // nesting of resumptions, so Collect waits for the outermost
};

}  // namespace engine
