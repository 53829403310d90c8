#pragma once

#include <cstdint>
#include <vector>

#include "engine/audio/AudioDevice.h"

namespace engine {

class Mixer;

// A device without output for headless runs and tests. Each frame it
// consumes exactly the frames of the engine time elapsed since it started
// (the fraction carried over), on the main thread, so that on the virtual
// clock a clip of N frames ends after N / 48000 seconds of engine time.
class NullAudioDevice : public AudioDevice {
  public:
    static constexpr int kBlockFrames = 1024;

    explicit NullAudioDevice(Mixer& mixer);

    AudioDeviceKind Kind() const override { return AudioDeviceKind::Null; }
    int BufferFrames() const override { return kBlockFrames; }
    void OnFrame(double engineTime) override;

    // Consumes `frames` frames at once.
    void Advance(uint64_t frames);
    uint64_t ConsumedFrames() const { return consumed_; }

  private:
    Mixer& mixer_;
    std::vector<float> block_;
    bool started_ = false;
    double startTime_ = 0;
    uint64_t consumed_ = 0;
};

}  // namespace engine
