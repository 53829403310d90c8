#include "engine/audio/AudioMixer.h"

#include <filesystem>
#include <stdexcept>

#include "engine/audio/AudioDecoder.h"
#include "engine/audio/AudioError.h"
#include "engine/audio/NullAudioDevice.h"
#include "engine/audio/RingAudioStream.h"
#include "engine/audio/SdlAudioDevice.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace engine {

namespace {

// Clip names come from scenes and code; they name a file inside the
// folder of named assets and nothing outside it.
bool IsPlainName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos)
        return false;
    for (const auto& part : std::filesystem::path(std::string(name))) {
        if (part == "..")
            return false;
    }
    return true;
}

}  // namespace

AudioMixer::AudioMixer(AudioDeviceKind device, std::shared_ptr<const AssetSource> assets)
    : named_(assets ? AssetSource::Within(std::move(assets), "named") : nullptr),
      mixer_(std::make_shared<Mixer>()) {
    if (device == AudioDeviceKind::Sdl) {
        try {
            auto sdl = std::make_unique<SdlAudioDevice>(*mixer_);
            Log::Current().Info(std::string("audio: SDL device on driver ") + sdl->DriverName() +
                                ", " + std::to_string(sdl->BufferFrames()) + " frames per buffer");
            device_ = std::move(sdl);
        } catch (const AudioError& e) {
            Log::Current().Warning(std::string("audio: ") + e.what() + "; using the null device");
        }
    }
    if (!device_)
        device_ = std::make_unique<NullAudioDevice>(*mixer_);
}

AudioMixer::~AudioMixer() {
    // The device's thread stops before the mixer it calls goes away.
    device_.reset();
}

AudioMixer& AudioMixer::Require() {
    if (auto* m = Engine::Current().Get<AudioMixer>())
        return *m;
    throw std::logic_error("the engine has no audio mixer");
}

std::shared_ptr<AudioStream> AudioMixer::CreateStream() {
    auto stream = std::make_shared<RingAudioStream>();
    mixer_->AddStream(stream);
    return stream;
}

std::shared_ptr<AudioClip> AudioMixer::LoadClip(std::string_view name) {
    if (auto it = clips_.find(name); it != clips_.end() && it->second->Alive())
        return it->second;
    if (!named_ || !IsPlainName(name))
        return nullptr;
    for (const char* ext : {".ogg", ".wav", ".mp3"}) {
        const std::string file = std::string(name) + ext;
        if (!named_->Contains(file))
            continue;
        const Result<std::vector<uint8_t>> bytes = named_->Read(file);
        if (!bytes)
            throw AudioError(bytes.error().Text());
        auto clip = std::make_shared<AudioClip>(std::string(name),
                                                DecodeAudioBytes(*bytes, named_->Locate(file)));
        clips_[std::string(name)] = clip;
        return clip;
    }
    return nullptr;
}

NullAudioDevice* AudioMixer::nullDevice() {
    return dynamic_cast<NullAudioDevice*>(device_.get());
}

void AudioMixer::BeginFrame() {
    if (Engine* e = Engine::TryCurrent())
        device_->OnFrame(e->time().time);
    mixer_->Pump();
}

void AudioMixer::AfterUpdate() {
    mixer_->Pump();
}

}  // namespace engine
