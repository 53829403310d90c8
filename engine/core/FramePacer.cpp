#include "engine/core/FramePacer.h"

#include <utility>

#include "engine/core/WakeSignal.h"

namespace engine {

FramePacer::FramePacer(Clock clock, std::chrono::nanoseconds step)
    : clock_(std::move(clock)), step_(step), next_(clock_.now()) {}

FramePacer FramePacer::OnWake(std::shared_ptr<WakeSignal> wake) {
    Clock c;
    c.now = [] { return std::chrono::steady_clock::now(); };
    c.waitUrgentUntil = [wake](TimePoint t) { return wake->WaitUrgentUntil(t); };
    return FramePacer(std::move(c));
}

void FramePacer::Pace() {
    next_ += step_;
    const TimePoint now = clock_.now();
    if (next_ <= now) {
        // A frame that took longer than its time: the next one starts now.
        next_ = now;
        return;
    }
    if (clock_.waitUrgentUntil(next_))
        next_ = clock_.now();
}

}  // namespace engine
