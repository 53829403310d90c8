#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Result.h"

namespace engine {

// One pixel, 8 bits a channel.
struct Pixel {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

// A copy of a drawn frame, row by row from the top, RGBA in memory order.
class FrameImage {
  public:
    FrameImage() = default;
    FrameImage(int width, int height)
        : width_(width), height_(height), rgba_(size_t(width) * height * 4) {}

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return rgba_.empty(); }
    uint8_t* data() { return rgba_.data(); }
    const uint8_t* data() const { return rgba_.data(); }
    int pitch() const { return width_ * 4; }

    // The pixel at (x, y) from the top-left corner; one outside the image is
    // a bug of the caller (std::logic_error).
    Pixel At(int x, int y) const;

    // Writes the image as PNG; a failure names the file and SDL's reason.
    Result<void> SavePng(const std::string& path) const;

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> rgba_;
};

}  // namespace engine
