#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"
#include "engine/core/Result.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

class Mixer;

// Plays one clip through the engine's mixer. Calls from the main thread go
// to the mixer as commands; reads give what was last asked until the mixer
// has applied it, then what the mixer reports. At the end of a clip that
// does not loop the source stops and stands at the clip's length. A source
// that finds no free voice in the mixer stays silent and keeps the error.
class AudioSource : public Component {
  public:
    AudioSource();
    ~AudioSource() override;

    const std::shared_ptr<AudioClip>& clip() const { return clip_; }
    // Rewinds and stops.
    void SetClip(std::shared_ptr<AudioClip> clip);

    // From the current position; from the start at the end of the clip.
    void Play();
    void Pause();
    // Stops and rewinds to the start.
    void Stop();
    bool isPlaying() const;

    // Position in sample frames, 0 to the clip's length.
    uint64_t timeSamples() const;
    void SetTimeSamples(uint64_t frames);
    // Position in seconds.
    double time() const;
    void SetTime(double seconds);

    bool loop() const { return loop_; }
    void SetLoop(bool loop);
    float volume() const { return volume_; }
    // Clamped to 0..1.
    void SetVolume(float volume);
    bool mute() const { return mute_; }
    void SetMute(bool mute);
    bool playWhenCreated = false;

    // Why the source plays nothing: the mixer had no free voice for it
    // (TooLarge). Reported once, when it happened.
    const std::optional<Error>& error() const { return error_; }

    static void Reflect(TypeBuilder<AudioSource>& t);

  protected:
    void Start() override;
    void OnHidden() override;

  private:
    // The mixer of this source's voice, acquired on first use; null when
    // there was none to acquire.
    Mixer* Voice();
    bool Settled() const;
    uint64_t ClipFrames() const { return clip_ ? clip_->samples() : 0; }

    std::weak_ptr<Mixer> mixer_;
    uint32_t voice_ = 0;
    bool hasVoice_ = false;
    std::optional<Error> error_;
    uint64_t lastSeq_ = 0;

    std::shared_ptr<AudioClip> clip_;
    bool loop_ = false;
    float volume_ = 1.0f;
    bool mute_ = false;
    // What was last asked, until the mixer has applied it.
    bool playing_ = false;
    uint64_t position_ = 0;
};

}  // namespace engine
