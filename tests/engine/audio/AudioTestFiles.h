/*
 * Writes small WAV files for audio tests, building the header field by field and sending each
 * number out low byte first whatever the host's byte order.
 */
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace engine::test {

// Writes a 16-bit PCM WAV file with interleaved `samples`.
inline void WriteWav16(const std::string& path, int rate, int channels,
                       const std::vector<int16_t>& samples) {
    std::ofstream o(path, std::ios::binary);
    auto put16 = [&](uint16_t v) {
        o.put(static_cast<char>(v & 0xff)).put(static_cast<char>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(static_cast<uint16_t>(v & 0xffff));
        put16(static_cast<uint16_t>(v >> 16));
    };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    o.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte start, so it is 36 header bytes plus the data: 4
    // samples make 8 data bytes and a size of 44.
    put32(36 + bytes);
    o.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(static_cast<uint16_t>(channels));
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate * channels * 2));
    put16(static_cast<uint16_t>(channels * 2));
    put16(16);
    o.write("data", 4);
    put32(bytes);
    for (int16_t s : samples)
        put16(static_cast<uint16_t>(s));
}

}  // namespace engine::test
