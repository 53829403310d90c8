#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace engine::test {

// The steady clock plus an offset that a test moves forward, for the HTTP
// client's time limits (HttpSettings::limitClock): a limit runs out when the
// test moves the clock past it, however fast or slow the machine is. Real
// time still passes underneath, so nothing waits on it for ever.
class MovableClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    void Advance(std::chrono::milliseconds by) { offset_->fetch_add(by.count()); }

    // For HttpSettings::limitClock; it keeps the offset alive on its own.
    std::function<TimePoint()> Function() const {
        return [offset = offset_] {
            return std::chrono::steady_clock::now() + std::chrono::milliseconds(offset->load());
        };
    }

  private:
    std::shared_ptr<std::atomic<long long>> offset_ = std::make_shared<std::atomic<long long>>(0);
};

}  // namespace engine::test
