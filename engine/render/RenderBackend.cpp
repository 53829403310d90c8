/*
 * Reads back pixels and the renderer's name through the virtual accessors, so both backends share
 * this code.
 */
#include "engine/render/RenderBackend.h"

#include <string>

namespace engine {

Result<FrameImage> RenderBackend::ReadPixels() const {
    FrameImage image(width(), height());
    if (SDL_RenderReadPixels(renderer(), nullptr, SDL_PIXELFORMAT_RGBA32, image.data(),
                             image.pitch()) != 0) {
        return Error{ErrorKind::Unsupported,
                     std::string("cannot read the frame's pixels: ") + SDL_GetError()};
    }
    return image;
}

const char* RenderBackend::Name() const {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer(), &info) != 0)
        return "unknown";
    // The name points at SDL's own string, so it outlives the local info.
    return info.name;
}

}  // namespace engine
