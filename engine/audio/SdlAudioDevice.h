#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>

#include "engine/audio/AudioDevice.h"
#include "engine/core/Result.h"

namespace engine {

class Mixer;

// The system's audio output. SDL's audio thread calls the mixer for every
// buffer of at most 1024 frames.
class SdlAudioDevice : public AudioDevice {
    // Owns SDL's audio subsystem for the life of the device.
    class Subsystem {
      public:
        static Result<Subsystem> Start();
        Subsystem(Subsystem&& other) noexcept : started_(other.started_) { other.started_ = false; }
        Subsystem& operator=(Subsystem&&) = delete;
        ~Subsystem();

      private:
        Subsystem() : started_(true) {}
        bool started_;
    };

    // Only Open makes a device.
    struct Token {};

  public:
    static constexpr int kBufferFrames = 1024;

    // The system's output playing `mixer`, or why there is none:
    // Unsupported when SDL has no audio driver that starts here, Io when
    // the driver's device does not open.
    static Result<std::unique_ptr<SdlAudioDevice>> Open(Mixer& mixer);

    SdlAudioDevice(Token, Mixer& mixer, Subsystem subsystem);
    ~SdlAudioDevice() override;
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    AudioDeviceKind Kind() const override { return AudioDeviceKind::Sdl; }
    int BufferFrames() const override { return obtainedFrames_; }
    const char* DriverName() const;

  private:
    static void Callback(void* self, Uint8* stream, int bytes);

    Mixer& mixer_;
    Subsystem subsystem_;
    SDL_AudioDeviceID device_ = 0;
    int obtainedFrames_ = 0;
};

}  // namespace engine
