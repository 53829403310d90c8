#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Result.h"

namespace engine {

// Decoded sound in the mixer's format (interleaved float stereo at 48 kHz),
// converted once when the clip is loaded. The samples are shared with the
// mixer, so a clip may go while a source still plays it.
class AudioClip {
  public:
    AudioClip(std::string name, std::vector<float> interleaved);

    // Decodes a WAV, Ogg or other FFmpeg-readable file, or says why it
    // cannot (the errors of DecodeAudioFile, naming the file).
    static Result<std::shared_ptr<AudioClip>> FromFile(const std::string& path, std::string name);

    const std::string& name() const { return name_; }
    // Length in sample frames (one frame holds both channels).
    uint64_t samples() const { return frames_; }
    int frequency() const;
    int channels() const;
    double length() const;  // seconds

    // Interleaved stereo samples, 2 * samples() values.
    const std::shared_ptr<const std::vector<float>>& data() const { return data_; }

    // A destroyed clip is no longer live: lookups of it give nothing.
    void Destroy() { life_.Expire(); }
    bool Alive() const { return life_.Alive(); }
    std::weak_ptr<void> LifeWatch() const { return life_.Watch(); }

  private:
    std::string name_;
    std::shared_ptr<const std::vector<float>> data_;
    uint64_t frames_;
    LifeToken life_;
};

// A clip that exists and has not been destroyed.
inline bool IsLive(const std::shared_ptr<AudioClip>& clip) {
    return clip && clip->Alive();
}

}  // namespace engine
