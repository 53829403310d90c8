#include "engine/audio/SdlAudioDevice.h"

#include <string>

#include "engine/audio/AudioStream.h"
#include "engine/audio/Mixer.h"

namespace engine {

Result<SdlAudioDevice::Subsystem> SdlAudioDevice::Subsystem::Start() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return Error{ErrorKind::Unsupported,
                     std::string("cannot start SDL audio: ") + SDL_GetError()};
    return Subsystem();
}

SdlAudioDevice::Subsystem::~Subsystem() {
    if (started_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SdlAudioDevice::SdlAudioDevice(Token, Mixer& mixer, Subsystem subsystem)
    : mixer_(mixer), subsystem_(std::move(subsystem)) {}

Result<std::unique_ptr<SdlAudioDevice>> SdlAudioDevice::Open(Mixer& mixer) {
    auto subsystem = Subsystem::Start();
    if (!subsystem)
        return subsystem.error();
    // Made before the device opens: SDL's thread calls it from the start.
    auto self = std::make_unique<SdlAudioDevice>(Token{}, mixer, std::move(subsystem).value());
    SDL_AudioSpec want{};
    want.freq = kMixerRate;
    want.format = AUDIO_F32SYS;
    want.channels = kMixerChannels;
    want.samples = kBufferFrames;
    want.callback = &SdlAudioDevice::Callback;
    want.userdata = self.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants, and
    // the callback always sees the mixer's format.
    self->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (self->device_ == 0) {
        return Error{ErrorKind::Io,
                     std::string("cannot open the SDL audio device: ") + SDL_GetError()};
    }
    self->obtainedFrames_ = have.samples;
    SDL_PauseAudioDevice(self->device_, 0);
    return self;
}

SdlAudioDevice::~SdlAudioDevice() {
    // Closing waits for a running callback, so the mixer outlives every call.
    if (device_ != 0)
        SDL_CloseAudioDevice(device_);
}

const char* SdlAudioDevice::DriverName() const {
    const char* name = SDL_GetCurrentAudioDriver();
    return name ? name : "none";
}

void SdlAudioDevice::Callback(void* self, Uint8* stream, int bytes) {
    auto* device = static_cast<SdlAudioDevice*>(self);
    const size_t frames = static_cast<size_t>(bytes) / (sizeof(float) * kMixerChannels);
    device->mixer_.Render(reinterpret_cast<float*>(stream), frames);
}

}  // namespace engine
