/*
 * Keeps a memory surface and the software renderer that draws into it as one pair. Create and
 * Resize both get theirs from MakeTarget, which hands over either a complete pair or an error, so
 * a constructed backend has both handles set.
 */
#include "engine/render/OffscreenBackend.h"

#include <string>
#include <utility>

namespace engine {

Result<OffscreenBackend::Target> OffscreenBackend::MakeTarget(int width, int height) {
    if (width <= 0 || height <= 0) {
        return Error{ErrorKind::Usage, "offscreen frame size must be positive, got " +
                                           std::to_string(width) + "x" + std::to_string(height)};
    }
    Target target;
    target.surface.reset(
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!target.surface) {
        return Error{ErrorKind::Unsupported,
                     std::string("cannot make the offscreen surface: ") + SDL_GetError()};
    }
    target.renderer.reset(SDL_CreateSoftwareRenderer(target.surface.get()));
    if (!target.renderer) {
        return Error{ErrorKind::Unsupported,
                     std::string("cannot make the offscreen renderer: ") + SDL_GetError()};
    }
    // On the error returns above, the handles in target free whatever was already made.
    return target;
}

Result<std::unique_ptr<OffscreenBackend>> OffscreenBackend::Create(int width, int height) {
    Result<Target> target = MakeTarget(width, height);
    if (!target)
        return target.error();
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<OffscreenBackend>(new OffscreenBackend(std::move(target).value()));
}

OffscreenBackend::OffscreenBackend(Target target)
    : surface_(std::move(target.surface)), renderer_(std::move(target.renderer)) {}

Result<void> OffscreenBackend::Resize(int width, int height) {
    if (width == surface_->w && height == surface_->h)
        return Ok();
    // Made whole before the old surface goes, so that a failure leaves it.
    Result<Target> target = MakeTarget(width, height);
    if (!target)
        return target.error();
    // The old renderer still points at the old surface, so it goes first; assigning surface_
    // before this would free the surface under it.
    renderer_.reset();
    surface_ = std::move(target->surface);
    renderer_ = std::move(target->renderer);
    return Ok();
}

}  // namespace engine
