/*
 * Creates sounds, gives them audio sources on the manager's own object and advances them frame by
 * frame. The creating methods all pass through Configure, which registers the sound and then
 * applies its settings; the Play variants start it afterwards. Update drives whatever is
 * registered, and FramesNeeded asks for every frame while a sound plays. Registered sounds stay in
 * the list after they finish.
 */
#include "app/Script/AudioManager.h"

#include <algorithm>

#include "engine/audio/AudioSource.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"

namespace app {

void AudioManager::Reflect(engine::TypeBuilder<AudioManager>& t) {
    t.Operation("StopSound", &AudioManager::StopSound);
}

AudioManager& AudioManager::Main() {
    // The cached reference gives null once the manager has gone with its scene, and the search
    // below then finds or makes the next one.
    if (AudioManager* cached = _instance.Get())
        return *cached;
    auto& scenes = engine::Scenes();
    AudioManager* found = scenes.FindFirstWithComponent<AudioManager>();
    if (!found)
        found = scenes.CreateObject("AudioManager")->AddComponent<AudioManager>();
    _instance.Reset(found);
    return *found;
}

std::shared_ptr<Sound> AudioManager::Configure(std::shared_ptr<Sound> sound, float volume,
                                               bool loop, bool interrupts,
                                               Sound::Callback callback) {
    // Registered first, so the sound already has its manager and its source when the settings
    // below are assigned.
    RegisterSound(sound);
    sound->volume = volume;
    sound->loop = loop;
    sound->interrupts = interrupts;
    sound->callback = std::move(callback);
    return sound;
}

std::shared_ptr<Sound> AudioManager::NewSoundClip(std::shared_ptr<engine::AudioClip> adCpip,
                                                  std::string soundName, float volume, bool loop,
                                                  bool interrupts, Sound::Callback callback) {
    return Configure(std::make_shared<Sound>(std::move(adCpip), std::move(soundName)), volume, loop,
                     interrupts, std::move(callback));
}

std::shared_ptr<Sound> AudioManager::PlayNewSoundClip(std::shared_ptr<engine::AudioClip> adCpip,
                                                      std::string soundName, float volume,
                                                      bool loop, bool interrupts,
                                                      Sound::Callback callback) {
    auto sound = NewSoundClip(std::move(adCpip), std::move(soundName), volume, loop, interrupts,
                              std::move(callback));
    // Started last, when source, volume, loop flag and callback are all in place.
    sound->playing(true);
    return sound;
}

std::shared_ptr<Sound> AudioManager::NewSound(std::string soundName, float volume, bool loop,
                                              bool interrupts, Sound::Callback callback) {
    return Configure(std::make_shared<Sound>(std::move(soundName)), volume, loop, interrupts,
                     std::move(callback));
}

std::shared_ptr<Sound> AudioManager::PlayNewSound(std::string soundName, float volume, bool loop,
                                                  bool interrupts, Sound::Callback callback) {
    auto sound = NewSound(std::move(soundName), volume, loop, interrupts, std::move(callback));
    sound->playing(true);
    return sound;
}

void AudioManager::RegisterSound(const std::shared_ptr<Sound>& sound) {
    // Compared by pointer: the same sound keeps its one place, while two sounds of the same name
    // are two entries.
    if (std::find(sounds.begin(), sounds.end(), sound) == sounds.end())
        sounds.push_back(sound);
    sound->audioManager.Reset(this);
    if (!sound->source) {
        auto* source = object().AddComponent<engine::AudioSource>();
        // Only a new source is given the clip; registering a sound again does not pass on a clip
        // changed since.
        source->SetClip(sound->clip);
        sound->source.Reset(source);
    }
}

void AudioManager::StopSound(const std::string& _name) {
    // Works on the sources and not through the Sound objects, so several sounds that share the
    // clip all stop.
    const auto sources = object().FindComponents<engine::AudioSource>();
    engine::log::Info("SoundCount : " + std::to_string(sources.size()));
    for (engine::AudioSource* s : sources) {
        // By the clip's name, not the sound's.
        if (s->clip() && s->clip()->name() == _name)
            s->Stop();
    }
}

engine::UpdateNeed AudioManager::FramesNeeded() const {
    for (const auto& sound : sounds) {
        if (sound->playing())
            return engine::UpdateNeed::EveryFrame;
    }
    return engine::UpdateNeed::WhenFramesRun;
}

void AudioManager::Update() {
    // A copy: callbacks may start sounds, which join from the next frame.
    const auto pass = sounds;
    // The copied pointers also keep each sound alive through its own Update, and a sound added to
    // the list meanwhile cannot invalidate this loop.
    for (const auto& sound : pass)
        sound->Update();
}

}  // namespace app
