#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Script/Sound.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"

namespace app {

// The current scene's sounds: gives each its own audio source on this
// object and drives them once per frame. It goes away with its scene, which
// ends that scene's sounds without callbacks.
class AudioManager : public engine::Component {
  public:
    // The scene's manager: the cached one while it lives, else the first
    // active one in the open scenes, else a new object "AudioManager".
    static AudioManager& Main();

    // Every sound registered here, in the order registered, each once.
    std::vector<std::shared_ptr<Sound>> sounds;

    // Creates, registers and starts a sound of the clip.
    std::shared_ptr<Sound> PlayNewSoundClip(std::shared_ptr<engine::AudioClip> adCpip,
                                            std::string soundName, float volume, bool loop,
                                            bool interrupts, Sound::Callback callback = {});
    // Creates and registers without starting.
    std::shared_ptr<Sound> NewSoundClip(std::shared_ptr<engine::AudioClip> adCpip,
                                        std::string soundName, float volume, bool loop,
                                        bool interrupts, Sound::Callback callback = {});
    // As above, with the clip of that name from the packaged resources.
    std::shared_ptr<Sound> PlayNewSound(std::string soundName, float volume, bool loop,
                                        bool interrupts, Sound::Callback callback = {});
    std::shared_ptr<Sound> NewSound(std::string soundName, float volume, bool loop, bool interrupts,
                                    Sound::Callback callback = {});

    // Adds the sound to `sounds` and gives it a source unless it has one.
    void RegisterSound(const std::shared_ptr<Sound>& sound);
    // Stops every source on this object whose clip has that name.
    void StopSound(const std::string& _name);

    static void Reflect(engine::TypeBuilder<AudioManager>& t);

  protected:
    void Update() override;
    // A playing sound is watched every frame for its end; finished and
    // paused ones wait for nothing.
    engine::UpdateNeed FramesNeeded() const override;

  private:
    std::shared_ptr<Sound> Configure(std::shared_ptr<Sound> sound, float volume, bool loop,
                                     bool interrupts, Sound::Callback callback);

    static inline engine::Ref<AudioManager> _instance;
};

}  // namespace app
