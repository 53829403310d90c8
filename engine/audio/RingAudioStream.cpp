/*
 * Passes stereo frames from a producer to the mixer through a fixed ring. Write advances write_,
 * MixInto advances read_, and Flush raises floor_ to write_. The three are running frame counts,
 * reduced modulo the capacity only to find a slot, so their differences give free, buffered and
 * played frames.
 */
#include "engine/audio/RingAudioStream.h"

#include <algorithm>

namespace engine {

RingAudioStream::RingAudioStream(size_t capacityFrames)
    : capacity_(std::max<size_t>(capacityFrames, 1)),
      ring_(std::make_unique<float[]>(capacity_ * kMixerChannels)) {}

size_t RingAudioStream::Write(const float* frames, size_t count) {
    const uint64_t w = write_.load(std::memory_order_relaxed);
    // The mixer may still be reading frames below the floor, so only what
    // it has passed is free.
    const uint64_t r = read_.load(std::memory_order_acquire);
    const size_t n = std::min<size_t>(count, capacity_ - static_cast<size_t>(w - r));
    for (size_t i = 0; i < n; ++i) {
        // With a capacity of 32768, frame 40000 goes to slot 7232, the floats at 14464 and 14465.
        const size_t slot = static_cast<size_t>((w + i) % capacity_) * kMixerChannels;
        ring_[slot] = frames[i * kMixerChannels];
        ring_[slot + 1] = frames[i * kMixerChannels + 1];
    }
    // Published after the copy, so the mixer cannot see a frame before its samples.
    write_.store(w + n, std::memory_order_release);
    return n;
}

size_t RingAudioStream::FreeFrames() const {
    return capacity_ - static_cast<size_t>(write_.load(std::memory_order_relaxed) -
                                           read_.load(std::memory_order_acquire));
}

size_t RingAudioStream::BufferedFrames() const {
    const uint64_t w = write_.load(std::memory_order_acquire);
    const uint64_t start =
        std::max(read_.load(std::memory_order_acquire), floor_.load(std::memory_order_acquire));
    return w > start ? static_cast<size_t>(w - start) : 0;
}

void RingAudioStream::Flush() {
    // read_ belongs to the mixer and is not touched. Buffered and played frames read 0 at once,
    // but the room becomes free only when MixInto next runs unpaused.
    floor_.store(write_.load(std::memory_order_relaxed), std::memory_order_release);
}

uint64_t RingAudioStream::FramesPlayed() const {
    const uint64_t f = floor_.load(std::memory_order_acquire);
    const uint64_t r = read_.load(std::memory_order_acquire);
    return r > f ? r - f : 0;
}

void RingAudioStream::MixInto(float* out, size_t count, float gain) {
    if (paused_.load(std::memory_order_relaxed))
        return;
    uint64_t r = read_.load(std::memory_order_relaxed);
    r = std::max(r, floor_.load(std::memory_order_acquire));
    // Loaded after the floor, which never exceeds write_. In the other order a flush in between
    // could put r above w, and w - r would wrap to a huge count.
    const uint64_t w = write_.load(std::memory_order_acquire);
    const size_t n = std::min<size_t>(count, static_cast<size_t>(w - r));
    const float g = mute_.load(std::memory_order_relaxed)
                        ? 0.0f
                        : gain * volume_.load(std::memory_order_relaxed);
    if (g != 0.0f) {
        for (size_t i = 0; i < n; ++i) {
            const size_t slot = static_cast<size_t>((r + i) % capacity_) * kMixerChannels;
            out[i * kMixerChannels] += ring_[slot] * g;
            out[i * kMixerChannels + 1] += ring_[slot + 1] * g;
        }
    }
    // Advances by the frames taken, not by count, so the played count stands still when the ring
    // runs dry.
    read_.store(r + n, std::memory_order_release);
}

}  // namespace engine
