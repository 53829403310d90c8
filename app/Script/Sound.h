#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Script/MissingAudioClipError.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Ref.h"

namespace app {

class AudioManager;

// One playable sound of the audio manager: a clip, the source that plays it,
// volume and looping, and a callback delivered once when it has played out.
// Screens get sounds from AudioManager, never by constructing them.
class Sound : public std::enable_shared_from_this<Sound> {
  public:
    using Callback = std::function<void(Sound&)>;

    // The clip of that name among the packaged resources.
    explicit Sound(std::string newName);
    Sound(std::shared_ptr<engine::AudioClip> adClip, std::string newName);

    engine::Ref<AudioManager> audioManager;
    std::string name;
    std::shared_ptr<engine::AudioClip> clip;
    engine::Ref<engine::AudioSource> source;
    Callback callback;
    bool loop = false;
    bool interrupts = false;
    float volume = 0;
    // The sounds this one paused when it last started. Weak, so two sounds
    // that interrupted each other do not keep each other alive.
    std::vector<std::weak_ptr<Sound>> interruptedSounds;

    // How far the source has played through the clip, 0 to 1.
    float progress() const;
    bool finished() const;
    bool playing() const;
    // True registers the sound again (a finished one gets a new source) and
    // starts it; false pauses it.
    void playing(bool value);
    bool mute() const;
    void mute(bool value);
    void stop();

    // The per-frame step; the audio manager calls it.
    void Update();
    void PlayOrPause(bool play, bool pauseOthers);
    // Resumes what this sound interrupted, delivers the callback and
    // releases the source.
    void Finish();
    void Reset();

  private:
    engine::AudioSource& RequireSource(const char* what) const;
};

}  // namespace app
