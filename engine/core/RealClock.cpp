#include "engine/core/RealClock.h"

#include <algorithm>

namespace engine {

RealClock::RealClock() : last_(std::chrono::steady_clock::now()) {}

double RealClock::Tick() {
    auto now = std::chrono::steady_clock::now();
    if (first_) {
        first_ = false;
        last_ = now;
        return 0.0;
    }
    double dt = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    // A stall (debugger, suspended process) must not fire every timer at
    // once; an idle sleep is no stall: the timers it waited for are due.
    const double limit = 0.25 + idled_;
    idled_ = 0;
    return std::min(dt, limit);
}

}  // namespace engine
