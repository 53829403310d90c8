#pragma once

#include <cstdint>
#include <vector>

namespace tools {

// A WAV file of 16-bit PCM stereo: interleaved left and right samples at `rate`.
std::vector<uint8_t> StereoWav(const std::vector<int16_t>& interleaved, uint32_t rate);

}  // namespace tools
