#pragma once

#include <cstdint>
#include <memory>

namespace engine {

enum class TextureFormat {
    RGBA32,  // one plane, 4 bytes per pixel, R G B A in memory order
    I420,    // three planes: Y full size, U and V at half width and height
};

// How planar pixels turn into colours: the matrix of the luma and the
// colour differences, and whether luma spans 16-235 (limited, as video
// keeps it) or 0-255 (full, as cameras and JPEG write it).
enum class ColourMatrix { BT601, BT709, BT2020 };
enum class ColourRange { Limited, Full };
struct PlanarColours {
    ColourMatrix matrix = ColourMatrix::BT601;
    ColourRange range = ColourRange::Limited;
    bool operator==(const PlanarColours&) const = default;
};

// Pixels that a producer (the video player, a picture) hands to the
// renderer. The producer sets new pixels on the main thread; the renderer
// uploads them when the version changes. The pixels are not copied: `holder`
// keeps their memory alive until the next SetPixels.
class Texture {
  public:
    struct Planes {
        const uint8_t* data[3] = {nullptr, nullptr, nullptr};
        int pitch[3] = {0, 0, 0};
    };

    Texture(int width, int height, TextureFormat format)
        : width_(width), height_(height), format_(format) {}

    int width() const { return width_; }
    int height() const { return height_; }
    TextureFormat format() const { return format_; }
    uint64_t version() const { return version_; }
    // Degrees clockwise (0, 90, 180, 270) that the pixels are turned when
    // drawn, so that a video recorded upright shows upright.
    int rotation() const { return rotation_; }
    void SetRotation(int degrees) {
        if (degrees == rotation_)
            return;
        rotation_ = degrees;
        ++version_;
    }
    // Of I420 pixels.
    const PlanarColours& colours() const { return colours_; }
    // The shape the picture is shown in, width over height, upright (a
    // quarter turn included), with its pixels' own shape; 0: that of the
    // pixels as stored, turned.
    float displayAspect() const { return displayAspect_; }
    void SetDisplayAspect(float aspect) {
        if (aspect == displayAspect_)
            return;
        displayAspect_ = aspect;
        ++version_;
    }
    const Planes& planes() const { return planes_; }
    bool HasPixels() const { return planes_.data[0] != nullptr; }

    void SetPixels(std::shared_ptr<const void> holder, const Planes& planes,
                   PlanarColours colours = {}) {
        holder_ = std::move(holder);
        planes_ = planes;
        colours_ = colours;
        ++version_;
    }
    // A new size or format; the pixels are dropped until the next SetPixels.
    void Reset(int width, int height, TextureFormat format) {
        width_ = width;
        height_ = height;
        format_ = format;
        holder_.reset();
        planes_ = {};
        ++version_;
    }

  private:
    int width_;
    int height_;
    TextureFormat format_;
    uint64_t version_ = 0;
    int rotation_ = 0;
    float displayAspect_ = 0;
    PlanarColours colours_;
    Planes planes_;
    std::shared_ptr<const void> holder_;
};

}  // namespace engine
