/*
 * Carries wake-ups between threads in two flags under one mutex. Raise sets them, Take clears
 * both, and WaitUrgentUntil clears only the urgent one.
 */
#include "engine/core/WakeSignal.h"

#include <chrono>
#include <cmath>

namespace engine {

void WakeSignal::Raise(WakeUrgency urgency) {
    // Copied under the lock and called after it is released, so a notifier that uses this signal
    // again cannot deadlock.
    std::function<void()> notifier;
    {
        std::lock_guard lock(mutex_);
        raised_ = true;
        urgent_ = urgent_ || urgency == WakeUrgency::Urgent;
        notifier = notifier_;
    }
    changed_.notify_all();
    if (notifier)
        notifier();
}

bool WakeSignal::Take() {
    std::lock_guard lock(mutex_);
    urgent_ = false;
    return std::exchange(raised_, false);
}

bool WakeSignal::WaitUrgentUntil(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, until, [this] { return urgent_; }))
        return false;
    urgent_ = false;
    return true;
}

bool WakeSignal::WaitFor(double seconds) {
    std::unique_lock lock(mutex_);
    // Infinity does not fit the clock's ticks, so it takes the wait without a deadline.
    if (std::isinf(seconds)) {
        changed_.wait(lock, [this] { return raised_; });
        return true;
    }
    // NaN and negative waits become 0, which only tests the flag.
    const auto limit = std::chrono::duration<double>(seconds > 0 ? seconds : 0.0);
    return changed_.wait_for(lock, limit, [this] { return raised_; });
}

void WakeSignal::SetNotifier(std::function<void()> notifier) {
    std::lock_guard lock(mutex_);
    notifier_ = std::move(notifier);
}

}  // namespace engine
