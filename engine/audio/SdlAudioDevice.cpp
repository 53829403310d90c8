#include "engine/audio/SdlAudioDevice.h"

#include <string>

#include "engine/audio/AudioError.h"
#include "engine/audio/AudioStream.h"
#include "engine/audio/Mixer.h"

namespace engine {

SdlAudioDevice::Subsystem::Subsystem() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        throw AudioError(std::string("cannot start SDL audio: ") + SDL_GetError());
    }
}

SdlAudioDevice::Subsystem::~Subsystem() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SdlAudioDevice::SdlAudioDevice(Mixer& mixer) : mixer_(mixer) {
    SDL_AudioSpec want{};
    want.freq = kMixerRate;
    want.format = AUDIO_F32SYS;
    want.channels = kMixerChannels;
    want.samples = kBufferFrames;
    want.callback = &SdlAudioDevice::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants, and
    // the callback always sees the mixer's format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        throw AudioError(std::string("cannot open the SDL audio device: ") + SDL_GetError());
    }
    obtainedFrames_ = have.samples;
    SDL_PauseAudioDevice(device_, 0);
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
