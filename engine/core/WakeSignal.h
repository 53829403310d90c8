#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace engine {

// Ends the frame loop's idle sleep from any thread: the workers raise it
// when they hand work back (a transfer's report), so that the loop, which
// sleeps while nothing is due, runs the frame that picks the work up.
class WakeSignal {
  public:
    // Any thread. Also calls the notifier, if one is set.
    void Raise();
    // Clears a raised signal; true when it was raised.
    bool Take();
    // Waits until raised or `seconds` pass (forever for infinity); true when raised.
    // Leaves the signal raised.
    bool WaitFor(double seconds);
    // A second way to wake the waiting thread (a window's event queue), called on Raise.
    void SetNotifier(std::function<void()> notifier);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
    std::function<void()> notifier_;
};

}  // namespace engine
