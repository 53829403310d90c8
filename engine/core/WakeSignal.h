#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace engine {

// How a hand-back wakes the frame loop. An urgent one (a transfer's end, a
// video's first picture) is the next step of something waiting for it: it
// may also start the next frame before its paced time (see FramePacer).
enum class WakeUrgency { Normal, Urgent };

// Ends the frame loop's idle sleep from any thread: the workers raise it
// when they hand work back (a transfer's report), so that the loop, which
// sleeps while nothing is due, runs the frame that picks the work up.
class WakeSignal {
  public:
    // Any thread. Also calls the notifier, if one is set.
    void Raise(WakeUrgency urgency = WakeUrgency::Normal);
    // Clears a raised signal, urgent or not; true when it was raised.
    bool Take();
    // Waits until an urgent raise or `until`; true for the former, which it
    // clears (the signal stays raised for Take).
    bool WaitUrgentUntil(std::chrono::steady_clock::time_point until);
    // Waits until raised or `seconds` pass (forever for infinity); true when raised.
    // Leaves the signal raised.
    bool WaitFor(double seconds);
    // A second way to wake the waiting thread (a window's event queue), called on Raise.
    void SetNotifier(std::function<void()> notifier);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
    bool urgent_ = false;
    std::function<void()> notifier_;
};

}  // namespace engine
