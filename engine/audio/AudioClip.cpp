#include "engine/audio/AudioClip.h"

#include "engine/audio/AudioDecoder.h"
#include "engine/audio/AudioStream.h"

namespace engine {

AudioClip::AudioClip(std::string name, std::vector<float> interleaved)
    : name_(std::move(name)), frames_(interleaved.size() / kMixerChannels) {
    // Drops a trailing partial frame: 5 values make 2 stereo frames, so 4 values stay.
    interleaved.resize(frames_ * kMixerChannels);
    data_ = std::make_shared<const std::vector<float>>(std::move(interleaved));
}

Result<std::shared_ptr<AudioClip>> AudioClip::FromFile(const std::string& path, std::string name) {
    auto samples = DecodeAudioFile(path);
    if (!samples)
        return samples.error();
    return std::make_shared<AudioClip>(std::move(name), std::move(samples).value());
}

int AudioClip::frequency() const {
    return kMixerRate;
}
int AudioClip::channels() const {
    return kMixerChannels;
}
double AudioClip::length() const {
    // The cast keeps fractions of a second: 24000 frames at 48 kHz give 0.5.
    return static_cast<double>(frames_) / kMixerRate;
}

}  // namespace engine
