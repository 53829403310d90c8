#include "engine/audio/NullAudioDevice.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioStream.h"
#include "engine/audio/Mixer.h"

namespace engine {

NullAudioDevice::NullAudioDevice(Mixer& mixer)
    : mixer_(mixer), block_(kBlockFrames * kMixerChannels) {}

void NullAudioDevice::OnFrame(double engineTime) {
    if (!started_) {
        started_ = true;
        startTime_ = engineTime;
    }
    // Counted from the start rather than summed per frame, so rounding never
    // accumulates; the small bias absorbs the error of summed frame steps.
    const double due = std::floor((engineTime - startTime_) * kMixerRate + 1e-6);
    const uint64_t target = due > 0 ? static_cast<uint64_t>(due) : 0;
    if (target > consumed_)
        Advance(target - consumed_);
    // Commands sent since the last frame are applied even when no time passed.
    if (target <= consumed_)
        mixer_.Render(block_.data(), 0);
}

void NullAudioDevice::Advance(uint64_t frames) {
    while (frames > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(frames, kBlockFrames));
        mixer_.Render(block_.data(), n);
        frames -= n;
        consumed_ += n;
    }
}

}  // namespace engine
