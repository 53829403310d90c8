/*
 * Plays one clip through an audio source and reports when it has played out. Starting through
 * playing(true) registers the sound with its manager before PlayOrPause needs the source. From
 * then on Update, run once per frame, passes the settings to the source and calls Finish when a
 * sound that does not loop reaches its end. PlayOrPause and Finish share interruptedSounds, which
 * is filled at an interrupting start and used again to resume those sounds.
 */
#include "app/Script/Sound.h"

#include <stdexcept>

#include "app/Script/AudioManager.h"
#include "engine/audio/AudioMixer.h"
#include "engine/core/Engine.h"

namespace app {

namespace {

[[noreturn]] void MissingClip(const std::string& name) {
    throw MissingAudioClipError(
        "Sound: no audio clip named '" + name +
        "' was found. Is the file in the packaged folder of named assets (named/)?");
}

}  // namespace

Sound::Sound(std::string newName) : name(std::move(newName)) {
    auto loaded = engine::AudioMixer::Require().LoadClip(name);
    if (loaded) {
        clip = std::move(loaded).value();
    } else if (loaded.error().kind != engine::ErrorKind::NotFound) {
        // A clip file that is there but does not decode fails the caller
        // as it would any other broken resource.
        throw std::runtime_error(loaded.error().Text());
    }
    // A clip that was not found leaves `clip` null and ends here as MissingAudioClipError; other
    // load errors have already been thrown above.
    if (!engine::IsLive(clip))
        MissingClip(name);
}

Sound::Sound(std::shared_ptr<engine::AudioClip> adClip, std::string newName)
    : name(std::move(newName)), clip(std::move(adClip)) {
    if (!engine::IsLive(clip))
        MissingClip(name);
}

float Sound::progress() const {
    // Once Finish has released the source this gives 0, so finished() turns false again and Update
    // does not finish the sound a second time.
    if (!source || !clip)
        return 0.0f;
    // An empty clip has nothing to play: it is through at once.
    if (clip->samples() == 0)
        return 1.0f;
    return static_cast<float>(source->timeSamples()) / static_cast<float>(clip->samples());
}

bool Sound::finished() const {
    return !loop && progress() >= 1.0f;
}

bool Sound::playing() const {
    return source && source->isPlaying();
}

void Sound::playing(bool value) {
    if (value) {
        AudioManager* manager = audioManager.Get();
        if (!manager) {
            throw std::logic_error("Sound '" + name +
                                   "': its audio manager has gone with its scene");
        }
        // shared_from_this throws unless a shared_ptr already owns this sound.
        manager->RegisterSound(shared_from_this());
    }
    PlayOrPause(value, interrupts);
}

bool Sound::mute() const {
    return source ? source->mute() : false;
}

void Sound::mute(bool value) {
    if (source)
        source->SetMute(value);
}

void Sound::stop() {
    if (source && source->isPlaying())
        source->Stop();
}

void Sound::Update() {
    if (engine::AudioSource* s = source.Get()) {
        // Looping and volume reach the source only here, once per frame.
        s->SetLoop(loop);
        s->SetVolume(volume);
    }
    if (!loop && progress() >= 1.0f)
        Finish();
}

void Sound::PlayOrPause(bool play, bool pauseOthers) {
    engine::AudioSource& own = RequireSource("PlayOrPause");
    if (pauseOthers) {
        if (play) {
            // The list is rebuilt at each interrupting start and holds just the sounds playing at
            // that moment, so one that was already paused is not resumed later.
            interruptedSounds.clear();
            if (AudioManager* manager = audioManager.Get()) {
                for (const auto& other : manager->sounds) {
                    if (other.get() != this && other->playing())
                        interruptedSounds.push_back(other);
                }
            }
        }
        const auto members = interruptedSounds;
        for (const auto& weak : members) {
            auto other = weak.lock();
            // One that finished meanwhile has nothing left to pause or resume.
            if (other && other->source)
                other->PlayOrPause(!play, false);
        }
    }
    if (play && !own.isPlaying()) {
        own.Play();
    } else {
        own.Pause();
    }
}

void Sound::Finish() {
    // With play false and pauseOthers true this resumes the interrupted sounds. It has to come
    // before the source is released, since PlayOrPause throws without one.
    PlayOrPause(false, true);
    // Held across the callback, which may drop the last other reference.
    auto self = weak_from_this().lock();
    engine::AudioSource* s = source.Get();
    // The reference is emptied before the callback runs, so the callback sees a sound without a
    // source and can start it again only by registering it through playing(true).
    source.Reset();
    if (s)
        engine::Scenes().Destroy(s);
    if (callback)
        callback(*this);
}

void Sound::Reset() {
    RequireSource("Reset").SetTime(0.0);
}

engine::AudioSource& Sound::RequireSource(const char* what) const {
    engine::AudioSource* s = source.Get();
    if (!s)
        throw std::logic_error("Sound '" + name + "': " + what +
                               " needs an audio source; start the sound first");
    return *s;
}

}  // namespace app
