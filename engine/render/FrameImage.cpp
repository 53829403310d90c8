#include "engine/render/FrameImage.h"

#include <SDL_image.h>

#include <stdexcept>

#include "engine/render/SdlHandles.h"

namespace engine {

Pixel FrameImage::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        // The caller's own coordinates are wrong: a bug, not a failure.
        throw std::logic_error("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                               ") lies outside the " + std::to_string(width_) + "x" +
                               std::to_string(height_) + " frame");
    }
    const uint8_t* p = rgba_.data() + (size_t(y) * width_ + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

Result<void> FrameImage::SavePng(const std::string& path) const {
    if (empty())
        return Error{ErrorKind::NotFound, "cannot save " + path + ": no frame has been drawn"};
    // The surface only borrows our pixels for the time of the save.
    sdl::SurfacePtr surface(SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(rgba_.data()), width_, height_, 32, pitch(), SDL_PIXELFORMAT_RGBA32));
    if (!surface)
        return Error{ErrorKind::Io, "cannot save " + path + ": " + SDL_GetError()};
    if (IMG_SavePNG(surface.get(), path.c_str()) != 0)
        return Error{ErrorKind::Io, "cannot save " + path + ": " + IMG_GetError()};
    return Ok();
}

}  // namespace engine
