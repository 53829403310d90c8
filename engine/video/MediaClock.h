#pragma once

namespace engine::video {

// A play position that runs with an outside time source (the engine clock,
// or the audio device's played frames). Set ties a position to a moment;
// Get reads the position at a later moment. Paused, the position holds.
class MediaClock {
  public:
    // The position `position` holds at time `now`.
    void Set(double position, double now);
    // The position at time `now`.
    double Get(double now) const;

    // Pausing and resuming keep the position that `now` reads.
    void SetPaused(bool paused, double now);
    bool Paused() const { return paused_; }

  private:
    double position_ = 0;
    double setAt_ = 0;
    bool paused_ = true;
};

}  // namespace engine::video
