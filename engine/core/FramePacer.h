#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace engine {

class WakeSignal;

// Paces the frames of a real-time run to 60 a second: after each frame it
// waits for the next frame's time. An urgent raise of the wake signal that
// the last frame did not take up (a transfer's end, a video's first
// picture, a scene load due) starts the next frame at once, and the pace
// goes on from there; so a start that is a chain of such steps (two
// replies, a scene, a video) does not wait out a frame for each. Urgent
// raises are single events, never progress: each starts at most one frame
// early, so playback, transfers' progress and idle frames keep the pace.
class FramePacer {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Clock {
        std::function<TimePoint()> now;
        // Waits until the time or an urgent hand-back; true for the latter.
        std::function<bool(TimePoint)> waitUrgentUntil;
    };

    explicit FramePacer(Clock clock,
                        std::chrono::nanoseconds step = std::chrono::microseconds(16667));
    // The steady clock, woken early by `wake`'s urgent raises.
    static FramePacer OnWake(std::shared_ptr<WakeSignal> wake);

    // After a frame: returns when the next one is to start.
    void Pace();

  private:
    Clock clock_;
    std::chrono::nanoseconds step_;
    TimePoint next_;
};

}  // namespace engine
