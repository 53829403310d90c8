#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// The mixer's format: 32-bit float, interleaved stereo, 48 kHz.
constexpr int kMixerRate = 48000;
constexpr int kMixerChannels = 2;

// A streamed input of the mixer (a video's sound track). A producer thread
// writes frames; the mixer's thread reads them. Volume and mute are set from
// the main thread.
class AudioStream {
  public:
    virtual ~AudioStream() = default;

    // Producer side: writes up to `count` interleaved stereo frames and
    // returns how many were taken (fewer when the buffer is full).
    virtual size_t Write(const float* frames, size_t count) = 0;
    // Frames that Write would take now.
    virtual size_t FreeFrames() const = 0;
    // Frames written and not yet played.
    virtual size_t BufferedFrames() const = 0;
    // Drops what is buffered and restarts the played count (a seek).
    virtual void Flush() = 0;

    virtual void SetVolume(float volume) = 0;
    virtual void SetMute(bool mute) = 0;
    // A paused stream plays silence and keeps what is buffered.
    virtual void SetPaused(bool paused) = 0;

    // Frames handed to the device since creation or the last Flush: the
    // clock of whatever the stream plays.
    virtual uint64_t FramesPlayed() const = 0;
};

}  // namespace engine
