#pragma once

#include <memory>
#include <vector>

#include "engine/render/Texture.h"
#include "engine/video/FFmpegHandles.h"

namespace engine::video {

// A decoded picture in I420, ready to hand to a texture. `picture` is
// shared with the texture so the pixels are never copied.
struct VideoFrame {
    std::shared_ptr<AVFrame> picture;
    double pts = 0;       // seconds from the start of the video
    double duration = 0;  // seconds
    int serial = 0;
    PlanarColours colours;  // of `picture`
};

// Seconds from the start of the video of a frame with time stamp `stamp`
// (in units of `timeBase` seconds) in a source that starts at `start`; a
// frame without a time stamp takes `expected`, the time of the frame
// before it plus that frame's duration.
inline double FrameSeconds(int64_t stamp, double timeBase, double start, double expected) {
    return stamp != AV_NOPTS_VALUE ? static_cast<double>(stamp) * timeBase - start : expected;
}

// Decoded sound in the mixer's format: interleaved stereo float at 48 kHz.
struct AudioFrame {
    std::vector<float> samples;
    double pts = 0;
    int serial = 0;
    size_t offset = 0;  // stereo frames already handed to the mixer
    size_t FrameCount() const { return samples.size() / 2; }
};

}  // namespace engine::video
