#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/audio/AudioOutput.h"

namespace engine::test {

// A streamed track that buffers what is written, up to a capacity, and
// plays only when the test consumes: FramesPlayed advances by what Consume
// takes.
class TestAudioStream : public AudioStream {
  public:
    explicit TestAudioStream(size_t capacity) : capacity_(capacity) {}

    size_t Write(const float* frames, size_t count) override;
    size_t FreeFrames() const override;
    size_t BufferedFrames() const override;
    void Flush() override;
    void SetVolume(float volume) override;
    void SetMute(bool mute) override;
    void SetPaused(bool paused) override;
    uint64_t FramesPlayed() const override;

    // Plays up to `count` frames (none while paused); returns the samples.
    std::vector<float> Consume(size_t count);

    float volume() const;
    bool muted() const;
    bool paused() const;
    uint64_t framesWritten() const;
    int flushes() const;

  private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<float> samples_;
    uint64_t played_ = 0;
    uint64_t written_ = 0;
    int flushes_ = 0;
    float volume_ = 1;
    bool mute_ = false;
    bool paused_ = false;
};

class TestAudioOutput : public AudioOutput {
  public:
    explicit TestAudioOutput(size_t capacity = 48000) : capacity_(capacity) {}
    Result<std::shared_ptr<AudioStream>> CreateStream() override;
    // The streams made so far, oldest first.
    const std::vector<std::shared_ptr<TestAudioStream>>& streams() const { return streams_; }
    std::shared_ptr<TestAudioStream> last() const {
        return streams_.empty() ? nullptr : streams_.back();
    }

  private:
    size_t capacity_;
    std::vector<std::shared_ptr<TestAudioStream>> streams_;
};

}  // namespace engine::test
