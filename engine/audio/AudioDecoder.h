#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Result.h"

namespace engine {

// Decodes the first audio stream of a file and converts it to the mixer's
// format: interleaved float stereo at 48 kHz. A failure names the path and
// FFmpeg's reason: NotFound for a file that is not there, Io for one that
// cannot be read, BadData for one that does not decode.
Result<std::vector<float>> DecodeAudioFile(const std::string& path);

// The same for a sound file held in memory; `label` names it in errors. A
// sound whose samples would take more than `maxDecodedBytes` is a TooLarge
// error: a few bytes of a packed sound can stand for hours of samples.
Result<std::vector<float>> DecodeAudioBytes(std::span<const uint8_t> bytes,
                                            const std::string& label,
                                            uint64_t maxDecodedBytes = UINT64_MAX);

}  // namespace engine
