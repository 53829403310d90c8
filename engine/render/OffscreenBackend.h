#pragma once

#include <memory>

#include "engine/core/Result.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/SdlHandles.h"

namespace engine {

// Draws into a surface in memory with SDL's software renderer: no display
// and no video driver needed.
class OffscreenBackend : public RenderBackend {
  public:
    // Usage for a size without area; Unsupported, with SDL's reason, when
    // the surface or the renderer cannot be made.
    static Result<std::unique_ptr<OffscreenBackend>> Create(int width, int height);

    SDL_Renderer* renderer() const override { return renderer_.get(); }
    int width() const override { return surface_->w; }
    int height() const override { return surface_->h; }
    Result<void> Resize(int width, int height) override;
    void Present() override {}
    uint32_t NativeFormat() const override { return surface_->format->format; }
    SDL_Surface* SoftwareTarget() const override { return surface_.get(); }

  private:
    // A surface with the renderer that draws into it.
    struct Target {
        sdl::SurfacePtr surface;
        sdl::RendererPtr renderer;
    };
    static Result<Target> MakeTarget(int width, int height);
    explicit OffscreenBackend(Target target);

    // The renderer refers to the surface: it is declared after it, so that
    // it goes first.
    sdl::SurfacePtr surface_;
    sdl::RendererPtr renderer_;
};

}  // namespace engine
