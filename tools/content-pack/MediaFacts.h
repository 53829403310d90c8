#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools::pack {

// What a chapter file holds, as the engine's demuxer reads it.
struct MediaFacts {
    std::string container;    // the demuxer's format names ("mov,mp4,m4a,3gp,3g2,mj2")
    bool mp4 = false;         // an MP4 (or QuickTime) file
    bool fastStart = false;   // its index ("moov") comes before its data ("mdat")
    std::string videoCodec;   // "h264"
    std::string pixelFormat;  // "yuv420p"
    int width = 0;            // upright, as shown
    int height = 0;
    int codedWidth = 0;
    int codedHeight = 0;
    int rotation = 0;            // degrees clockwise to stand upright
    int sarNum = 1, sarDen = 1;  // pixel shape; 1:1 square
    // The colour matrix tag ("bt709", "smpte170m"); empty when untagged.
    std::string colourMatrix;
    bool fullRange = false;
    double frameRate = 0;
    double length = 0;        // seconds
    int64_t videoFrames = 0;  // pictures the file's index lists; 0 when unknown
    // The longest stretch between key frames (or from the last one to the
    // end), seconds; nothing without an index to tell.
    std::optional<double> keyFrameGap;
    bool hasAudio = false;
    std::string audioCodec;  // "aac"
    int audioChannels = 0;
    int audioRate = 0;
    uintmax_t bytes = 0;
    // Why the engine has no decoder for the picture; empty when it has one.
    std::string decoderError;

    // The picture's shape as shown, pixel shape included.
    double ShownAspect() const;
};

// Opens a file with the engine's demuxer; an empty text in `error` on
// success, else why not.
MediaFacts Probe(const std::string& path, std::string& error);

// The engine's colour matrix for a picture of `height` lines: BT.709 above
// 576, BT.601 up to it, as its renderer converts them.
std::string EngineColourMatrix(int height);

// The longest gap between key frames that keeps seek previews fine-grained.
inline constexpr double kMaxKeyFrameGap = 2.0;

// Why a file does not fit what the app plays well as it is (an empty list:
// it fits): an MP4 with its index first, H.264 in 8-bit 4:2:0 of even sides
// and square pixels, colour tagged with the matrix the engine uses, key
// frames at most 2 s apart, AAC sound (or none).
std::vector<std::string> ProfileMisfits(const MediaFacts& facts);

// Whether the top-level boxes of an MP4 file put "moov" before "mdat".
bool MoovBeforeMdat(const std::string& path);

}  // namespace tools::pack
