#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace engine {

class RoutineState;
class Routine;

// What a suspended routine waits for.
struct Wait {
    enum class Kind { NextFrame, Seconds, EndOfFrame, Until, Routine };
    Kind kind = Kind::NextFrame;
    double seconds = 0;
    std::function<bool()> until;
    std::weak_ptr<RoutineState> routine;
    // An Until whose condition changes only in a frame that a worker's
    // hand-back wakes (a transfer's end): it does not keep the loop ticking.
    bool handedBack = false;
};

// The waits a routine can co_await.
struct WaitSeconds {
    double seconds;
};
struct WaitEndOfFrame {};
struct WaitNextFrame {};
struct WaitUntil {
    std::function<bool()> condition;
};

// A started routine, seen from outside: tests whether it is still running.
class RoutineHandle {
  public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::weak_ptr<RoutineState> state) : state_(std::move(state)) {}
    // True once the routine finished, was stopped, or was never started.
    bool isDone() const;
    explicit operator bool() const { return !state_.expired(); }
    const std::weak_ptr<RoutineState>& State() const { return state_; }

  private:
    std::weak_ptr<RoutineState> state_;
};

// Types from other facilities (an HTTP request, a scene load) become waits by
// an overload `Wait ToWait(const T&)` found by argument-dependent lookup.
template <class T>
concept Waitable = requires(const T& t) {
    { ToWait(t) } -> std::same_as<Wait>;
};

// The wait for a shared operation that answers `isDone()`; it also ends once
// the operation is gone. For the ToWait overloads of such operations.
template <class T>
Wait WaitUntilDone(const std::shared_ptr<T>& operation) {
    Wait w;
    w.kind = Wait::Kind::Until;
    std::weak_ptr<T> weak = operation;
    w.until = [weak] {
        auto o = weak.lock();
        return !o || o->isDone();
    };
    return w;
}

// A resumable routine: a C++20 coroutine owned by a component and resumed by
// the engine's scheduler. Created suspended; the scheduler starts it.
class Routine {
  public:
    struct promise_type {
        Wait pending;  // set at each suspension, read by the scheduler
        bool hasPending = false;
        std::exception_ptr error;
        RoutineState* state = nullptr;  // set by the scheduler when started

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }

        struct WaitAwaiter {
            promise_type& promise;
            Wait wait;
            bool ready = false;
            bool await_ready() const noexcept { return ready; }
            void await_suspend(std::coroutine_handle<>) noexcept {
                promise.pending = std::move(wait);
                promise.hasPending = true;
            }
            void await_resume() const noexcept {}
        };

        WaitAwaiter await_transform(WaitSeconds w) {
            Wait wait;
            wait.kind = Wait::Kind::Seconds;
            wait.seconds = w.seconds;
            return {*this, std::move(wait)};
        }
        WaitAwaiter await_transform(WaitEndOfFrame) {
            Wait wait;
            wait.kind = Wait::Kind::EndOfFrame;
            return {*this, std::move(wait)};
        }
        WaitAwaiter await_transform(WaitNextFrame) {
            Wait wait;
            wait.kind = Wait::Kind::NextFrame;
            return {*this, std::move(wait)};
        }
        WaitAwaiter await_transform(WaitUntil w) {
            Wait wait;
            wait.kind = Wait::Kind::Until;
            wait.until = std::move(w.condition);
            return {*this, std::move(wait)};
        }
        WaitAwaiter await_transform(const RoutineHandle& h) {
            Wait wait;
            wait.kind = Wait::Kind::Routine;
            wait.routine = h.State();
            return {*this, std::move(wait), h.isDone()};
        }
        // Runs another routine under the same owner and waits for its end.
        WaitAwaiter await_transform(Routine&& child);

        template <Waitable T>
        WaitAwaiter await_transform(const T& t) {
            Wait wait = ToWait(t);
            // What a worker has handed back already (a request that ended
            // while the routine waited for something else) is not waited
            // for: no report of it is left to come.
            const bool ready = wait.handedBack && wait.until && wait.until();
            return {*this, std::move(wait), ready};
        }
    };

    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (handle_)
                handle_.destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (handle_)
            handle_.destroy();
    }

    explicit operator bool() const { return static_cast<bool>(handle_); }
    // Hands the coroutine frame to the scheduler.
    Handle Release() { return std::exchange(handle_, {}); }

  private:
    Handle handle_;
};

}  // namespace engine
