#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/audio/AudioStream.h"

namespace engine {

// A streamed track as a lock-free single-producer, single-consumer ring of
// frames. Write, FreeFrames and Flush belong to the producer thread; Mix to
// the mixer's thread; volume, mute and pause are atomics any thread may set.
// Positions only grow, so a flush just raises the floor below which the
// mixer skips frames.
class RingAudioStream : public AudioStream {
  public:
    explicit RingAudioStream(size_t capacityFrames = 32768);

    size_t Write(const float* frames, size_t count) override;
    size_t FreeFrames() const override;
    size_t BufferedFrames() const override;
    void Flush() override;
    void SetVolume(float volume) override { volume_.store(volume, std::memory_order_relaxed); }
    void SetMute(bool mute) override { mute_.store(mute, std::memory_order_relaxed); }
    void SetPaused(bool paused) override { paused_.store(paused, std::memory_order_relaxed); }
    uint64_t FramesPlayed() const override;

    // Mixer thread: adds up to `count` buffered frames, scaled by the
    // stream's volume and `gain`, to `out`. A muted stream still consumes
    // its frames (its clock runs); a paused one consumes nothing.
    void MixInto(float* out, size_t count, float gain);

  private:
    const size_t capacity_;
    std::unique_ptr<float[]> ring_;
    alignas(64) std::atomic<uint64_t> write_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
    alignas(64) std::atomic<uint64_t> floor_{0};
    std::atomic<float> volume_{1.0f};
    std::atomic<bool> mute_{false};
    std::atomic<bool> paused_{false};
};

}  // namespace engine
