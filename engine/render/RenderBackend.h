#pragma once

#include <SDL.h>

#include "engine/core/Result.h"
#include "engine/render/FrameImage.h"

namespace engine {

// Where frames are drawn: a window on the display, or a surface in memory.
// Both draw through an SDL renderer, so a frame looks the same on either.
class RenderBackend {
  public:
    virtual ~RenderBackend() = default;

    virtual SDL_Renderer* renderer() const = 0;
    // The drawable size in pixels.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Follows a new screen size given by the engine (headless runs, tests).
    // On a failure the drawing surface stays as it was.
    virtual Result<void> Resize(int width, int height) = 0;
    virtual void Present() = 0;
    // Copies what has been drawn since the last Present; a failure carries
    // SDL's reason.
    Result<FrameImage> ReadPixels() const;
    // The SDL renderer's name, for the log ("software", "opengl", ...).
    const char* Name() const;
    // The pixel format that textures are best made in (drawn without a
    // conversion).
    virtual uint32_t NativeFormat() const = 0;
    // The surface in memory that SDL's software renderer draws into, which
    // the renderer may also write itself once SDL's queued drawing is
    // flushed; null for any other renderer.
    virtual SDL_Surface* SoftwareTarget() const { return nullptr; }
};

}  // namespace engine
