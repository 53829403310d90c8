#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

#include "engine/audio/AudioDevice.h"

namespace engine {

class Mixer;

// The system's audio output. SDL's audio thread calls the mixer for every
// buffer of at most 1024 frames. Throws AudioError when no device opens.
class SdlAudioDevice : public AudioDevice {
  public:
    static constexpr int kBufferFrames = 1024;

    explicit SdlAudioDevice(Mixer& mixer);
    ~SdlAudioDevice() override;
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    AudioDeviceKind Kind() const override { return AudioDeviceKind::Sdl; }
    int BufferFrames() const override { return obtainedFrames_; }
    const char* DriverName() const;

  private:
    static void Callback(void* self, Uint8* stream, int bytes);

    // Owns SDL's audio subsystem for the life of the device.
    struct Subsystem {
        Subsystem();
        ~Subsystem();
    };

    Mixer& mixer_;
    Subsystem subsystem_;
    SDL_AudioDeviceID device_ = 0;
    int obtainedFrames_ = 0;
};

}  // namespace engine
