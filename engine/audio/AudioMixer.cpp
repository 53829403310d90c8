/*
 * Owns the mixer and the device that pulls from it, and turns clip names into decoded samples.
 * Prefetch starts decodes on other threads and leaves their futures in `decoding_`; LoadClip takes
 * such a future if there is one, otherwise reads and decodes on the calling thread, and keeps the
 * clip in `clips_`. The background work gets only the asset source and a file name, so both maps
 * stay with the calling thread. BeginFrame and AfterUpdate pump the mixer, which sends waiting
 * commands on and lets go of finished tracks.
 */
#include "engine/audio/AudioMixer.h"

#include <filesystem>
#include <stdexcept>

#include "engine/audio/AudioDecoder.h"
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
    // Compares whole path components, so "sfx/../../x" is refused while "take..2" passes.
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
        if (auto sdl = SdlAudioDevice::Open(*mixer_)) {
            Log::Current().Info(std::string("audio: SDL device on driver ") + (*sdl)->DriverName() +
                                ", " + std::to_string((*sdl)->BufferFrames()) +
                                " frames per buffer");
            device_ = std::move(sdl).value();
        } else {
            Log::Current().Warning("audio: " + sdl.error().Text() + "; using the null device");
        }
    }
    // Reached both when the null device was asked for and when SDL did not open, so `device_` is
    // set once the constructor returns; DeviceKind() and device() dereference it unchecked.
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

Result<std::shared_ptr<AudioStream>> AudioMixer::CreateStream() {
    auto stream = std::make_shared<RingAudioStream>();
    // The mixer keeps its own reference beside the one returned here. When the caller's last copy
    // goes, the next Pump finds the mixer's reference alone and retires the track.
    if (auto added = mixer_->AddStream(stream); !added)
        return added.error();
    return std::shared_ptr<AudioStream>(std::move(stream));
}

namespace {

// The file of the clip NAME in the folder of named assets; empty for none.
std::string ClipFile(const AssetSource& named, std::string_view name) {
    // The order is the precedence: with both step.ogg and step.wav present, "step" gives step.ogg.
    for (const char* ext : {".ogg", ".wav", ".mp3"}) {
        std::string file = std::string(name) + ext;
        if (named.Contains(file))
            return file;
    }
    return {};
}

Result<std::vector<float>> DecodeClipFile(const AssetSource& named, const std::string& file) {
    const Result<std::vector<uint8_t>> bytes = named.Read(file);
    if (!bytes)
        return bytes.error();
    return DecodeAudioBytes(*bytes, named.Locate(file));
}

}  // namespace

Result<std::shared_ptr<AudioClip>> AudioMixer::LoadClip(std::string_view name) {
    if (auto it = clips_.find(name); it != clips_.end() && it->second->Alive())
        return it->second;
    const auto missing = [&] {
        return Error{ErrorKind::NotFound,
                     "no audio clip '" + std::string(name) + "' in the folder of named assets"};
    };
    if (!named_ || !IsPlainName(name))
        return missing();
    Result<std::vector<float>> samples = Error{ErrorKind::NotFound, ""};
    if (auto it = decoding_.find(name); it != decoding_.end()) {
        // Blocks until the background decode ends. The entry goes whether it succeeded or failed,
        // so an error is not kept and a later load reads the file again.
        samples = it->second.get();
        decoding_.erase(it);
    } else {
        const std::string file = ClipFile(*named_, name);
        if (file.empty())
            return missing();
        samples = DecodeClipFile(*named_, file);
    }
    if (!samples)
        return samples.error();
    auto clip = std::make_shared<AudioClip>(std::string(name), std::move(samples).value());
    clips_[std::string(name)] = clip;
    return clip;
}

void AudioMixer::Prefetch(const std::vector<std::string>& sceneTexts) {
    if (!named_)
        return;
    for (const std::string& name : sceneTexts) {
        // A name listed twice starts one decode: the second time round it is already in
        // `decoding_`.
        if (!IsPlainName(name) || decoding_.count(name) > 0)
            continue;
        if (auto it = clips_.find(name); it != clips_.end() && it->second->Alive())
            continue;
        std::string file = ClipFile(*named_, name);
        if (file.empty())
            continue;  // a text of the scene that names no clip
        // The asset source reads from any thread; each decoder is its own.
        decoding_.emplace(name,
                          std::async(std::launch::async, [named = named_, file = std::move(file)] {
                              return DecodeClipFile(*named, file);
                          }));
    }
}

NullAudioDevice* AudioMixer::nullDevice() {
    return dynamic_cast<NullAudioDevice*>(device_.get());
}

void AudioMixer::BeginFrame() {
    // Without a current engine there is no time to give the device, but the mixer is still pumped.
    if (Engine* e = Engine::TryCurrent())
        device_->OnFrame(e->time().time);
    mixer_->Pump();
}

void AudioMixer::AfterUpdate() {
    mixer_->Pump();
}

}  // namespace engine
