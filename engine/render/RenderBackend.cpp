/*
 * Implements the parts shared by the back ends, using only the renderer and size that each
 * supplies.
 */
#include "engine/render/RenderBackend.h"

#include <stdexcept>
#include <string>

namespace engine {

FrameImage RenderBackend::ReadPixels() const {
    FrameImage image(width(), height());
    if (SDL_RenderReadPixels(renderer(), nullptr, SDL_PIXELFORMAT_RGBA32, image.data(),
                             image.pitch()) != 0) {
        throw std::runtime_error(std::string("cannot read the frame's pixels: ") + SDL_GetError());
    }
    return image;
}

const char* RenderBackend::Name() const {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer(), &info) != 0)
        return "unknown";
    // The struct holds only a pointer to the name, so nothing of this local is returned.
    return info.name;
}

}  // namespace engine
