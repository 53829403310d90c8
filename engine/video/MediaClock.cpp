/*
 * Stores one position and its moment; time passed is added on reading.
 */
#include "engine/video/MediaClock.h"

namespace engine::video {

void MediaClock::Set(double position, double now) {
    position_ = position;
    setAt_ = now;
}

double MediaClock::Get(double now) const {
    return paused_ ? position_ : position_ + (now - setAt_);
}

void MediaClock::SetPaused(bool paused, double now) {
    if (paused == paused_)
        return;
    // Must precede the flip: 5 set at 10, paused at 12, holds 7.
    position_ = Get(now);
    setAt_ = now;
    paused_ = paused;
}

}  // namespace engine::video
