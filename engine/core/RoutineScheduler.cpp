/*
 * Drives suspended coroutines from two polled phases per frame. Start wraps a coroutine in shared
 * state and runs it to its first wait; after that, each pass asks IsReady about the states in
 * start order, and Resume continues those that are ready. AfterResume then records the next wait,
 * or marks the routine finished and wakes the ones waiting for it. Stopping only sets a flag, and
 * Collect destroys frames once no resumption is on the call stack. The pass counter keeps polling
 * from resuming a routine twice in one pass.
 */
#include "engine/core/RoutineScheduler.h"

#include <algorithm>

#include "engine/core/Assert.h"
#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace engine {

bool RoutineHandle::isDone() const {
    auto s = state_.lock();
    return !s || s->isDone();
}

Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(Routine&& child) {
    RoutineHandle h;
    // The child takes its parent's owner and name, so StopNamed and StopAll reach both. Start runs
    // it at once, so it may already be done when the parent begins to wait.
    if (state && state->scheduler) {
        h = state->scheduler->Start(state->owner, state->name, std::move(child));
    }
    return await_transform(h);
}

RoutineScheduler::RoutineScheduler(const Time& time) : time_(time) {}

RoutineScheduler::~RoutineScheduler() {
    for (auto& s : routines_) {
        if (s->handle)
            s->handle.destroy();
        s->handle = {};
    }
}

RoutineHandle RoutineScheduler::Start(Component* owner, std::string name, Routine routine) {
    if (!routine)
        return {};
    auto s = std::make_shared<RoutineState>();
    s->handle = routine.Release();
    s->scheduler = this;
    s->owner = owner;
    // Without an owner the token is the scheduler's own, so the expiry checks pass for such a
    // routine while the scheduler lives.
    s->ownerAlive = owner ? owner->LifeWatch() : std::weak_ptr<void>(selfAlive_);
    s->name = std::move(name);
    // A raw pointer is enough: the list holds the state until Collect, which destroys the frame
    // before it lets the state go.
    s->handle.promise().state = s.get();
    routines_.push_back(s);
    Resume(s);
    return RoutineHandle(s);
}

void RoutineScheduler::Stop(const RoutineHandle& handle) {
    if (auto s = handle.State().lock())
        s->stopped = true;
}

void RoutineScheduler::StopNamed(const Component* owner, std::string_view name) {
    for (auto& s : routines_) {
        if (s->owner == owner && s->name == name)
            s->stopped = true;
    }
}

void RoutineScheduler::StopAll(const Component* owner) {
    for (auto& s : routines_) {
        if (s->owner == owner)
            s->stopped = true;
    }
}

void RoutineScheduler::RunUpdatePhase() {
    RunPhase(Phase::Update);
}
void RoutineScheduler::RunEndOfFramePhase() {
    RunPhase(Phase::EndOfFrame);
}

bool RoutineScheduler::IsReady(const RoutineState& s, Phase phase) const {
    if (!s.waiting || s.isDone() || s.running || s.lastPass == pass_)
        return false;
    // Checked before the wait itself, since an Until condition may use the owner.
    if (s.ownerAlive.expired())
        return false;
    const uint64_t frame = time_.frameCount;
    switch (s.wait.kind) {
        case Wait::Kind::EndOfFrame:
            // A wait begun in this end-of-frame pass was resumed in it, so the
            // pass check above defers it to the next frame's end.
            return phase == Phase::EndOfFrame;
        // A wait begun in frame 7 ends in the update of frame 8 at the earliest, whichever phase
        // it began in.
        case Wait::Kind::NextFrame:
            return phase == Phase::Update && frame > s.issuedFrame;
        case Wait::Kind::Seconds:
            // The tolerance absorbs rounding in the deadline: 0.1 + 0.2 in doubles lies slightly
            // above 0.3, so a clock at 0.3 would otherwise miss it.
            return phase == Phase::Update && frame > s.issuedFrame &&
                   time_.time + 1e-9 >= s.deadline;
        case Wait::Kind::Until:
            return phase == Phase::Update && frame > s.issuedFrame &&
                   (!s.wait.until || s.wait.until());
        // A routine that finishes resumes its waiters through WakeWaiters. This poll catches one
        // that was stopped, lost its owner or was done before the wait began.
        case Wait::Kind::Routine: {
            auto other = s.wait.routine.lock();
            return phase == Phase::Update && (!other || other->isDone());
        }
    }
    return false;
}

void RoutineScheduler::RunPhase(Phase phase) {
    ++pass_;
    // Routines started during the pass are appended and have already run to their first wait, so
    // the pass ends at the old size.
    const size_t count = routines_.size();
    for (size_t i = 0; i < count && i < routines_.size(); ++i) {
        // A copy of the pointer, since a resumed routine may start others and make the vector move
        // its elements.
        auto s = routines_[i];
        if (IsReady(*s, phase))
            Resume(s);
    }
    Collect();
}

void RoutineScheduler::Resume(const std::shared_ptr<RoutineState>& s) {
    // A coroutine frame resumed while it runs would run twice at once.
    ENGINE_ASSERT(!s->running, "a routine was resumed while it runs");
    ENGINE_ASSERT(!s->isDone(), "a finished or stopped routine was resumed");
    s->waiting = false;
    s->running = true;
    s->lastPass = pass_;
    ++depth_;
    s->handle.resume();
    --depth_;
    s->running = false;
    AfterResume(s);
}

void RoutineScheduler::AfterResume(const std::shared_ptr<RoutineState>& s) {
    auto& promise = s->handle.promise();
    if (promise.error) {
        std::string what = "unknown exception";
        try {
            std::rethrow_exception(promise.error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        promise.error = nullptr;
        // The owner may have been destroyed during the resumption, so its type name is read only
        // while its token lives.
        std::string owner = s->owner && !s->ownerAlive.expired() ? s->owner->TypeName() : "?";
        Engine::ReportFailure("uncaught exception in routine '" + s->name + "' of " + owner + ": " +
                              what);
        s->finished = true;
    } else if (s->handle.done()) {
        s->finished = true;
    }
    // Tested before the stop flag, so a routine that was stopped while running and still reached
    // its end wakes its waiters at once.
    if (s->finished) {
        WakeWaiters(*s);
        return;
    }
    if (s->stopped)
        return;  // waiters see it done in their next pass
    if (promise.hasPending) {
        promise.hasPending = false;
        s->wait = std::move(promise.pending);
        s->waiting = true;
        s->issuedFrame = time_.frameCount;
        // The time counts from the suspension: 2 seconds begun at 10.5 are due at 12.5.
        if (s->wait.kind == Wait::Kind::Seconds)
            s->deadline = time_.time + s->wait.seconds;
        if (s->wait.kind == Wait::Kind::Routine) {
            if (auto other = s->wait.routine.lock(); other && !other->isDone()) {
                other->waiters.push_back(s);
            }
        }
    }
}

// Bypasses IsReady, so a waiter continues in the same pass and in either phase. With A waiting for
// B and B for C, the end of C resumes B, and if that ends B, A follows, each nested in the one
// before.
void RoutineScheduler::WakeWaiters(RoutineState& done) {
    auto waiters = std::move(done.waiters);
    for (auto& w : waiters) {
        auto s = w.lock();
        if (!s || s->isDone() || s->running || !s->waiting)
            continue;
        // Polling resumes a waiter without removing its entry here, so by now it may be waiting
        // for something else.
        if (s->wait.kind != Wait::Kind::Routine)
            continue;
        if (s->ownerAlive.expired())
            continue;
        // The waiter continues right after the routine it waited for.
        Resume(s);
    }
}

void RoutineScheduler::Collect() {
    if (depth_ > 0)
        return;
    // Survivors keep their order, which is the order in which passes visit them.
    auto it = std::stable_partition(routines_.begin(), routines_.end(),
                                    [](const std::shared_ptr<RoutineState>& s) {
                                        bool gone = s->isDone() || s->ownerAlive.expired();
                                        return !(gone && !s->running);
                                    });
    // The dead leave the list before their frames are destroyed, because destructors of locals may
    // start or stop routines and so touch the list.
    std::vector<std::shared_ptr<RoutineState>> dead(std::make_move_iterator(it),
                                                    std::make_move_iterator(routines_.end()));
    routines_.erase(it, routines_.end());
    for (auto& s : dead) {
        // A routine whose owner died was neither finished nor stopped; marking it makes handles
        // and waiters see it as done.
        s->stopped = s->stopped || !s->finished;
        if (s->handle) {
            auto h = std::exchange(s->handle, {});
            h.destroy();  // runs the destructors of the routine's locals
        }
    }
}

double RoutineScheduler::SecondsUntilDue() const {
    double soonest = kNothingDue;
    for (const auto& s : routines_) {
        if (!s->waiting || s->isDone() || s->ownerAlive.expired())
            continue;
        switch (s->wait.kind) {
            case Wait::Kind::NextFrame:
            case Wait::Kind::EndOfFrame:
                return 0;
            case Wait::Kind::Until:
                if (!s->wait.handedBack)
                    return 0;
                break;
            case Wait::Kind::Seconds:
                // At time 10 a deadline of 12.5 gives 2.5; an overdue timer gives 0 rather than a
                // negative number.
                soonest = std::min(soonest, std::max(0.0, s->deadline - time_.time));
                break;
            case Wait::Kind::Routine:
                break;  // resumed when the other one ends
        }
    }
    return soonest;
}

size_t RoutineScheduler::ActiveCount() const {
    return static_cast<size_t>(std::count_if(routines_.begin(), routines_.end(),
                                             [](const auto& s) { return !s->isDone(); }));
}

size_t RoutineScheduler::ActiveCount(const Component* owner) const {
    return static_cast<size_t>(
        std::count_if(routines_.begin(), routines_.end(), [&](const auto& s) {
            // The token is checked as well because a new component can take the address of a
            // destroyed one.
            return s->owner == owner && !s->isDone() && !s->ownerAlive.expired();
        }));
}

}  // namespace engine
