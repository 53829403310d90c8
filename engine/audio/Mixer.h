#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "engine/audio/SpscQueue.h"
#include "engine/core/Result.h"

namespace engine {

class RingAudioStream;

// The mixing engine: voices that play clips and streamed tracks, summed in
// float stereo at 48 kHz and scaled by the global listener volume.
//
// Two threads meet here. The main thread owns voice slots and sends
// commands; the device's thread (or the main thread itself for the null
// device) calls Render, which applies the commands queued so far and mixes.
// Commands travel through a lock-free queue; each carries a sequence number,
// and the render thread publishes the last one it applied, so the main
// thread knows when a voice's published position reflects what it asked.
class Mixer {
  public:
    static constexpr uint32_t kMaxVoices = 1024;
    static constexpr size_t kMaxStreams = 64;

    // What the render thread publishes per voice.
    struct VoiceStatus {
        std::atomic<uint64_t> position{0};
        std::atomic<bool> playing{false};
    };

    Mixer();
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // --- main thread ---
    // A free voice slot; a TooLarge error when all kMaxVoices are taken.
    Result<uint32_t> AcquireVoice();
    // Stops the voice and frees its slot.
    void ReleaseVoice(uint32_t voice);
    // `samples` holds interleaved stereo frames; kept alive until the render
    // thread has let go of it.
    void SetClip(uint32_t voice, std::shared_ptr<const std::vector<float>> samples);
    // Plays from the current position; from the start when the voice stands
    // at the end of its clip.
    void Play(uint32_t voice);
    void Pause(uint32_t voice);
    // Stops and rewinds to the start.
    void Stop(uint32_t voice);
    void SetPosition(uint32_t voice, uint64_t frame);
    void SetLoop(uint32_t voice, bool loop);
    void SetVolume(uint32_t voice, float volume);
    void SetMute(uint32_t voice, bool mute);
    // Mixes the track until RemoveStream (or until nobody else holds it); a
    // TooLarge error when kMaxStreams tracks play already.
    Result<void> AddStream(std::shared_ptr<RingAudioStream> stream);
    void RemoveStream(const std::shared_ptr<RingAudioStream>& stream);
    size_t StreamCount() const { return streams_.size(); }

    // The number of the last command sent, and of the last one the render
    // thread applied.
    uint64_t SentSeq() const { return sentSeq_; }
    uint64_t AppliedSeq() const { return appliedSeq_.load(std::memory_order_acquire); }
    const VoiceStatus& Status(uint32_t voice) const { return status_[voice]; }

    // Resends commands that did not fit in the queue and frees what the
    // render thread no longer uses. Called once per frame.
    void Pump();

    // --- render thread ---
    // Writes `frames` interleaved stereo frames to `out`.
    void Render(float* out, size_t frames);

    // Frames rendered since creation; any thread.
    uint64_t RenderedFrames() const { return rendered_.load(std::memory_order_relaxed); }

  private:
    enum class Op : uint8_t {
        SetClip,
        Play,
        Pause,
        Stop,
        SetPosition,
        SetLoop,
        SetVolume,
        SetMute,
        Release,
        AddStream,
        RemoveStream
    };

    struct Command {
        Op op = Op::Play;
        uint32_t voice = 0;
        uint64_t seq = 0;
        uint64_t value = 0;
        float gain = 0;
        const float* data = nullptr;
        RingAudioStream* stream = nullptr;
    };

    struct Voice {
        const float* data = nullptr;
        uint64_t frames = 0;
        uint64_t position = 0;
        float volume = 1.0f;
        bool playing = false;
        bool loop = false;
        bool mute = false;
        bool used = false;
    };

    struct Retired {
        uint64_t seq;
        std::shared_ptr<const void> hold;
    };

    uint64_t Send(Command command);
    void Apply(const Command& c);
    void MixVoice(Voice& v, float* out, size_t frames, float listener);

    // main thread
    SpscQueue<Command> queue_;
    std::deque<Command> overflow_;
    uint64_t sentSeq_ = 0;
    std::vector<uint32_t> freeVoices_;
    std::vector<std::shared_ptr<const std::vector<float>>> voiceClips_;
    std::vector<std::shared_ptr<RingAudioStream>> streams_;
    std::deque<Retired> retired_;

    // render thread
    std::unique_ptr<Voice[]> voices_;
    uint32_t voiceHighWater_ = 0;
    std::vector<RingAudioStream*> liveStreams_;

    // shared
    std::unique_ptr<VoiceStatus[]> status_;
    alignas(64) std::atomic<uint64_t> appliedSeq_{0};
    std::atomic<uint64_t> rendered_{0};
};

}  // namespace engine
