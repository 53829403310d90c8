/*
 * Drives one mixer voice from the main thread and predicts what the mixer will report. Each call
 * that changes clip, playback or position first records the expected result in `playing_` and
 * `position_`, then sends a command and notes its sequence number in `lastSeq_`. Reads return the
 * prediction until the mixer has applied that number, and the voice's status after that. The voice
 * is taken by the first call that needs one and given back by the destructor.
 */
#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/audio/AudioClipCodec.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioStream.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"

namespace engine {

AudioSource::AudioSource() = default;

// Locks the mixer instead of calling Voice(), which would throw if the mixer went first.
AudioSource::~AudioSource() {
    if (!hasVoice_)
        return;
    if (auto m = mixer_.lock())
        m->ReleaseVoice(voice_);
}

// Properties go through their setters so that a new value also reaches the mixer;
// `playWhenCreated` is only read in Start, so a plain field is enough.
void AudioSource::Reflect(TypeBuilder<AudioSource>& t) {
    t.Property("clip", &AudioSource::SetClip)
        .Property("loop", &AudioSource::SetLoop)
        .Property("volume", &AudioSource::SetVolume)
        .Property("mute", &AudioSource::SetMute)
        .Field("playWhenCreated", &AudioSource::playWhenCreated)
        .Operation("Play", &AudioSource::Play)
        .Operation("Pause", &AudioSource::Pause)
        .Operation("Stop", &AudioSource::Stop);
}

Mixer* AudioSource::Voice() {
    if (hasVoice_) {
        if (auto m = mixer_.lock())
            return m.get();
        throw std::logic_error("the audio mixer of this source has gone");
    }
    // The failure is final for this source: later calls return here without trying for a voice or
    // reporting again.
    if (error_)
        return nullptr;
    AudioMixer& service = AudioMixer::Require();
    Mixer& m = service.mixer();
    auto voice = m.AcquireVoice();
    if (!voice) {
        // Nobody up the call can do better than a silent source; the
        // source's own calls go on as if it played nothing.
        error_ = voice.error().Within("the audio source on " + object().Path());
        Engine::ReportFailure(error_->Text());
        return nullptr;
    }
    voice_ = *voice;
    hasVoice_ = true;
    mixer_ = service.mixerHandle();
    // The slot's last owner may still show in its status until the mixer
    // has passed everything sent so far.
    lastSeq_ = m.SentSeq();
    // The slot starts from the mixer's defaults, so settings stored before there was a voice are
    // sent now.
    m.SetLoop(voice_, loop_);
    m.SetVolume(voice_, volume_);
    m.SetMute(voice_, mute_);
    lastSeq_ = m.SentSeq();
    return &m;
}

// True once the mixer has applied the last command that affects playback or position. Loop, volume
// and mute changes leave `lastSeq_` alone, as they do not make the reported state stale.
bool AudioSource::Settled() const {
    if (!hasVoice_)
        return false;
    auto m = mixer_.lock();
    return m && m->AppliedSeq() >= lastSeq_;
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    clip_ = std::move(clip);
    playing_ = false;
    position_ = 0;
    Mixer* m = Voice();
    if (!m)
        return;
    m->SetClip(voice_, clip_ ? clip_->data() : nullptr);
    lastSeq_ = m->SentSeq();
}

void AudioSource::Play() {
    Mixer* m = Voice();
    if (!m)
        return;
    // Predicts what the mixer does with Play: a position at or past the end restarts at 0, and an
    // empty or absent clip does not play.
    const uint64_t at = timeSamples();
    position_ = at >= ClipFrames() ? 0 : at;
    playing_ = ClipFrames() > 0;
    m->Play(voice_);
    lastSeq_ = m->SentSeq();
}

void AudioSource::Pause() {
    // Read before the command is sent, while the mixer's status may still count as settled;
    // afterwards this value stands in until the pause is applied.
    position_ = timeSamples();
    playing_ = false;
    Mixer* m = Voice();
    if (!m)
        return;
    m->Pause(voice_);
    lastSeq_ = m->SentSeq();
}

void AudioSource::Stop() {
    position_ = 0;
    playing_ = false;
    Mixer* m = Voice();
    if (!m)
        return;
    m->Stop(voice_);
    lastSeq_ = m->SentSeq();
}

bool AudioSource::isPlaying() const {
    if (Settled())
        return mixer_.lock()->Status(voice_).playing.load(std::memory_order_relaxed);
    return playing_;
}

uint64_t AudioSource::timeSamples() const {
    if (Settled())
        return mixer_.lock()->Status(voice_).position.load(std::memory_order_relaxed);
    return position_;
}

void AudioSource::SetTimeSamples(uint64_t frames) {
    // Carries the current playing state into the prediction, because the command below makes reads
    // fall back to it.
    playing_ = isPlaying();
    position_ = std::min(frames, ClipFrames());
    Mixer* m = Voice();
    if (!m)
        return;
    m->SetPosition(voice_, position_);
    lastSeq_ = m->SentSeq();
}

double AudioSource::time() const {
    return static_cast<double>(timeSamples()) / kMixerRate;
}

void AudioSource::SetTime(double seconds) {
    // Limits the value while it is still a double, since converting one out of range to an integer
    // is undefined. 1.5 seconds gives frame 72000, or the clip's length if that is shorter.
    const double frames = std::round(std::max(0.0, seconds) * kMixerRate);
    SetTimeSamples(static_cast<uint64_t>(std::min(frames, static_cast<double>(ClipFrames()))));
}

void AudioSource::SetLoop(bool loop) {
    // Sounds set these every frame; unchanged values need no command.
    if (hasVoice_ && loop == loop_)
        return;
    loop_ = loop;
    if (Mixer* m = Voice())
        m->SetLoop(voice_, loop);
}

void AudioSource::SetVolume(float volume) {
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (hasVoice_ && volume == volume_)
        return;
    volume_ = volume;
    if (Mixer* m = Voice())
        m->SetVolume(voice_, volume_);
}

void AudioSource::SetMute(bool mute) {
    if (hasVoice_ && mute == mute_)
        return;
    mute_ = mute;
    if (Mixer* m = Voice())
        m->SetMute(voice_, mute);
}

void AudioSource::Start() {
    if (playWhenCreated && clip_)
        Play();
}

void AudioSource::OnHidden() {
    // A source on an inactive object is silent; it resumes only when asked.
    if (hasVoice_ && isPlaying())
        Pause();
}

}  // namespace engine
