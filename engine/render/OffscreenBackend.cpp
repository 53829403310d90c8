/*
 * Keeps a surface in memory and an SDL software renderer that draws into it. The constructor and
 * Resize both go through Create, which replaces the two together.
 */
#include "engine/render/OffscreenBackend.h"

#include <stdexcept>
#include <string>

namespace engine {

OffscreenBackend::OffscreenBackend(int width, int height) {
    Create(width, height);
}

void OffscreenBackend::Create(int width, int height) {
    if (width <= 0 || height <= 0) {
        throw std::runtime_error("offscreen frame size must be positive, got " +
                                 std::to_string(width) + "x" + std::to_string(height));
    }
    // The renderer refers to the surface: it goes first.
    renderer_.reset();
    surface_.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!surface_)
        throw std::runtime_error(std::string("cannot make the offscreen surface: ") +
                                 SDL_GetError());
    renderer_.reset(SDL_CreateSoftwareRenderer(surface_.get()));
    if (!renderer_) {
        throw std::runtime_error(std::string("cannot make the offscreen renderer: ") +
                                 SDL_GetError());
    }
}

// The size in use returns early and keeps the surface with its pixels; a different size starts on
// a new surface, without what was drawn before.
void OffscreenBackend::Resize(int width, int height) {
    if (width == surface_->w && height == surface_->h)
        return;
    Create(width, height);
}

}  // namespace engine
