#pragma once

#include <cstdint>

namespace engine {

// The engine clock as the current frame sees it.
struct Time {
    double time = 0;          // seconds since the first frame, at the start of this frame
    double frameSeconds = 0;     // seconds since the previous frame
    uint64_t frameCount = 0;  // 1 in the first frame
};

}  // namespace engine
