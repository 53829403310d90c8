#pragma once

#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/AssetSource.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/Mixer.h"

namespace engine {

class NullAudioDevice;

// The engine's audio service: the mixer, its device, and the clips of the
// packaged folder of named assets. Audio sources and streamed tracks reach it with
// Engine::Current().Get<AudioMixer>() (or Get<AudioOutput>() for tracks).
class AudioMixer : public AudioOutput {
  public:
    // An Sdl device that cannot open falls back to the null device, with a
    // log line saying why.
    // Clips are named in the packaged assets' folder named/; null assets:
    // no clips.
    AudioMixer(AudioDeviceKind device, std::shared_ptr<const AssetSource> assets);
    ~AudioMixer() override;

    // The running engine's mixer; throws std::logic_error without one.
    static AudioMixer& Require();

    Result<std::shared_ptr<AudioStream>> CreateStream() override;

    // The clip NAME from the folder of named assets (NAME.ogg, NAME.wav or
    // NAME.mp3), decoded on first use and kept. NotFound when no such file
    // exists; the asset source's error when it cannot be read, the
    // decoder's when it does not decode (both name the file).
    Result<std::shared_ptr<AudioClip>> LoadClip(std::string_view name);
    // Texts of a scene about to load that name clips start decoding on
    // threads of their own; LoadClip then takes the result, or its error.
    void Prefetch(const std::vector<std::string>& sceneTexts) override;

    AudioDeviceKind DeviceKind() const { return device_->Kind(); }
    AudioDevice& device() { return *device_; }
    // The null device, or null when another device runs.
    NullAudioDevice* nullDevice();
    Mixer& mixer() { return *mixer_; }
    std::weak_ptr<Mixer> mixerHandle() const { return mixer_; }

    void BeginFrame() override;
    void AfterUpdate() override;

  private:
    std::shared_ptr<const AssetSource> named_;
    std::shared_ptr<Mixer> mixer_;
    std::unique_ptr<AudioDevice> device_;
    std::map<std::string, std::shared_ptr<AudioClip>, std::less<>> clips_;
    // Clips being decoded ahead of their load, by name.
    std::map<std::string, std::future<Result<std::vector<float>>>, std::less<>> decoding_;
};

}  // namespace engine
