#pragma once

namespace engine {

enum class ClockMode { Real, Virtual };

// The engine's time source. Real time for the app; a fixed step for tests
// and headless runs, so that every run of a test sees the same times.
class Clock {
  public:
    virtual ~Clock() = default;
    // Moves the clock to the next frame and returns the frame's delta in seconds.
    virtual double Tick() = 0;
    virtual ClockMode Mode() const = 0;
    // The frame loop slept `seconds` because nothing was due: the next
    // frame's delta covers them.
    virtual void Idled(double seconds) = 0;
};

}  // namespace engine
