#pragma once

#include <memory>
#include <string>

#include "engine/core/Result.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/SdlHandles.h"

namespace engine {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// The size asked for, scaled down with its ratio kept until it fits inside
// the bounds; as it is when it fits already or a bound has no area.
WindowSize FitInside(WindowSize asked, WindowSize bounds);

// A resizable window with an accelerated renderer, or SDL's software
// renderer where no accelerated one can be made. A window asked for larger
// than the display's usable area is made smaller to fit it, keeping its ratio.
class WindowBackend : public RenderBackend {
  public:
    // Starts SDL's video subsystem and opens the window, hidden. Unsupported,
    // with SDL's reason, when the subsystem cannot start or no window or
    // renderer can be made.
    static Result<std::unique_ptr<WindowBackend>> Open(const std::string& title, int width,
                                                       int height);
    ~WindowBackend() override;
    WindowBackend(const WindowBackend&) = delete;
    WindowBackend& operator=(const WindowBackend&) = delete;

    SDL_Renderer* renderer() const override { return renderer_.get(); }
    int width() const override;
    int height() const override;
    Result<void> Resize(int width, int height) override;
    // The window is shown with its first picture: until then it stays hidden,
    // so that it never opens black while the engine finishes starting.
    void Present() override;
    uint32_t NativeFormat() const override { return SDL_GetWindowPixelFormat(window_.get()); }
    // The window's surface, which SDL's software renderer draws into (asked
    // for again each time: a resized window has a new one).
    SDL_Surface* SoftwareTarget() const override;

    SDL_Window* window() const { return window_.get(); }
    // Window coordinates to drawable pixels (they differ on high-density displays).
    float PixelScaleX() const;
    float PixelScaleY() const;

  private:
    // Takes over a window and its renderer; quits the video subsystem when it goes.
    WindowBackend(sdl::WindowPtr window, sdl::RendererPtr renderer);
    // The renderer for the window: accelerated where that is worth it, else software.
    static sdl::RendererPtr MakeRenderer(SDL_Window* window);

    // The size asked for, fitted to the usable area of a display.
    static WindowSize FitToDisplay(int display, WindowSize asked);

    sdl::WindowPtr window_;
    sdl::RendererPtr renderer_;
    bool shown_ = false;
    bool software_ = false;  // SDL's software renderer
};

}  // namespace engine
