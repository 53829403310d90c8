#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::pack {

// A file played from start to end by the engine's playback session (its
// demuxer, decoders and conversions), as fast as it decodes.
struct PlayResult {
    int64_t frames = 0;       // pictures decoded and converted for drawing
    double end = 0;           // seconds: where the last picture ends
    double length = 0;        // seconds the file says it lasts
    double soundSeconds = 0;  // sound decoded for the mixer
    // Why it does not play to its end; empty when it does.
    std::vector<std::string> errors;
    bool Played() const { return errors.empty(); }
};

// Plays `path` through. `expectedFrames` (0: unknown) is how many pictures
// its index lists; fewer decoded is an error, as is a picture line that
// ends early, a read error, a cut file and sound that cannot be decoded.
PlayResult PlayThrough(const std::string& path, int64_t expectedFrames);

}  // namespace tools::pack
