/*
 * Builds a whole WAV file in memory, a 44-byte header followed by the samples, appending each
 * number low byte first whatever the host's byte order.
 */
#include "tools/wav/WavFile.h"

namespace tools {

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v & 0xffff));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

// Copies exactly four characters, without a terminator.
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<uint8_t> StereoWav(const std::vector<int16_t>& interleaved, uint32_t rate) {
    const auto bytes = static_cast<uint32_t>(interleaved.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + bytes);
    PutTag(out, "RIFF");
    // Counts what follows this field: 36 more header bytes plus the samples.
    Put32(out, 36 + bytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 2);
    Put32(out, rate);
    // Bytes per second at 4 per stereo frame: 44100 gives 176400.
    Put32(out, rate * 4);
    Put16(out, 4);
    Put16(out, 16);
    PutTag(out, "data");
    Put32(out, bytes);
    for (int16_t s : interleaved)
        Put16(out, static_cast<uint16_t>(s));
    return out;
}

}  // namespace tools
