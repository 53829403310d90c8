#pragma once

#include "engine/render/RenderBackend.h"
#include "engine/render/SdlHandles.h"

namespace engine {

// Draws into a surface in memory with SDL's software renderer: no display
// and no video driver needed.
class OffscreenBackend : public RenderBackend {
  public:
    // Throws std::runtime_error with SDL's reason when the surface or the
    // renderer cannot be made.
    OffscreenBackend(int width, int height);

    SDL_Renderer* renderer() const override { return renderer_.get(); }
    int width() const override { return surface_->w; }
    int height() const override { return surface_->h; }
    void Resize(int width, int height) override;
    void Present() override {}
    uint32_t NativeFormat() const override { return surface_->format->format; }
    SDL_Surface* SoftwareTarget() const override { return surface_.get(); }

  private:
    void Create(int width, int height);

    sdl::SurfacePtr surface_;
    sdl::RendererPtr renderer_;
};

}  // namespace engine
