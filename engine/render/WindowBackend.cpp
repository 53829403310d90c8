#include "engine/render/WindowBackend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/Log.h"

namespace engine {

namespace {

// The OpenGL driver's name when the renderer draws through OpenGL that the
// processor rasterises (Mesa's llvmpipe, softpipe and the like), else empty.
std::string SoftwareOpenGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
        return {};
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned int kGlRenderer = 0x1F01;
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    if (!name)
        return {};
    const std::string text(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
        if (text.find(soft) != std::string::npos)
            return text;
    }
    return {};
}

}  // namespace

WindowSize FitInside(WindowSize asked, WindowSize bounds) {
    if (bounds.width <= 0 || bounds.height <= 0 || asked.width <= 0 || asked.height <= 0)
        return asked;
    if (asked.width <= bounds.width && asked.height <= bounds.height)
        return asked;
    const double scale = std::min(static_cast<double>(bounds.width) / asked.width,
                                  static_cast<double>(bounds.height) / asked.height);
    return {std::clamp(static_cast<int>(std::lround(asked.width * scale)), 1, bounds.width),
            std::clamp(static_cast<int>(std::lround(asked.height * scale)), 1, bounds.height)};
}

Result<std::unique_ptr<WindowBackend>> WindowBackend::Open(const std::string& title, int width,
                                                           int height) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return Error{ErrorKind::Unsupported,
                     std::string("cannot start the video subsystem: ") + SDL_GetError()};
    }
    // The window opens centred on the first display.
    const WindowSize size = FitToDisplay(0, {width, height});
    sdl::WindowPtr window(SDL_CreateWindow(
        title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height,
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN));
    if (!window) {
        std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return Error{ErrorKind::Unsupported, "cannot open the window: " + reason};
    }
    sdl::RendererPtr renderer = MakeRenderer(window.get());
    if (!renderer) {
        std::string reason = SDL_GetError();
        window.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return Error{ErrorKind::Unsupported, "cannot make a renderer for the window: " + reason};
    }
    return std::unique_ptr<WindowBackend>(
        new WindowBackend(std::move(window), std::move(renderer)));
}

WindowBackend::WindowBackend(sdl::WindowPtr window, sdl::RendererPtr renderer)
    : window_(std::move(window)), renderer_(std::move(renderer)) {
    SDL_RendererInfo info;
    software_ =
        SDL_GetRendererInfo(renderer_.get(), &info) == 0 && std::strcmp(info.name, "software") == 0;
}

SDL_Surface* WindowBackend::SoftwareTarget() const {
    // Only the software renderer draws into the window's surface; asking
    // for it under another renderer would take the window from that one.
    return software_ ? SDL_GetWindowSurface(window_.get()) : nullptr;
}

sdl::RendererPtr WindowBackend::MakeRenderer(SDL_Window* window) {
    sdl::RendererPtr renderer;
    // A software renderer draws in memory: its frames go to the display as
    // they are (X11 shared memory), not through an OpenGL texture, which
    // costs a second upload and draw per frame (SDL's default where OpenGL
    // exists, also where OpenGL itself draws in software). Accelerated
    // renderers do not use the window's framebuffer at all.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    // Drivers without a display (dummy, offscreen) have no GPU to ask for.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool headlessDriver =
        driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
    if (!headlessDriver) {
        renderer.reset(
            SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
        if (!renderer) {
            log::Info(std::string("no accelerated renderer (") + SDL_GetError() +
                      "), drawing in software");
        } else if (const std::string gl = SoftwareOpenGl(renderer.get());
                   !gl.empty() && !SDL_GetHint(SDL_HINT_RENDER_DRIVER)) {
            // OpenGL drawn by the processor does every frame's work twice
            // over what SDL's own software renderer does; a renderer asked
            // for by name is kept.
            log::Info("OpenGL draws in software here (" + gl +
                      "): drawing with SDL's software renderer instead");
            renderer.reset();
        }
    }
    if (!renderer)
        renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
    return renderer;
}

WindowBackend::~WindowBackend() {
    renderer_.reset();
    window_.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int WindowBackend::width() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    return w;
}

int WindowBackend::height() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    return h;
}

WindowSize WindowBackend::FitToDisplay(int display, WindowSize asked) {
    SDL_Rect usable{};
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) {
        log::Warning(std::string("cannot read the display's size, the window stays as asked: ") +
                     SDL_GetError());
        return asked;
    }
    const WindowSize fitted = FitInside(asked, {usable.w, usable.h});
    if (!(fitted == asked)) {
        log::Info("a window of " + std::to_string(asked.width) + "x" +
                  std::to_string(asked.height) + " does not fit the display's " +
                  std::to_string(usable.w) + "x" + std::to_string(usable.h) + ": it opens at " +
                  std::to_string(fitted.width) + "x" + std::to_string(fitted.height));
    }
    return fitted;
}

Result<void> WindowBackend::Resize(int width, int height) {
    if (width == this->width() && height == this->height())
        return Ok();
    const WindowSize size = FitToDisplay(SDL_GetWindowDisplayIndex(window_.get()), {width, height});
    SDL_SetWindowSize(window_.get(), size.width, size.height);
    return Ok();
}

float WindowBackend::PixelScaleX() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_.get(), &w, &h);
    return w > 0 ? float(width()) / float(w) : 1.0f;
}

float WindowBackend::PixelScaleY() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_.get(), &w, &h);
    return h > 0 ? float(height()) / float(h) : 1.0f;
}

void WindowBackend::Present() {
    SDL_RenderPresent(renderer_.get());
    if (!shown_) {
        SDL_ShowWindow(window_.get());
        shown_ = true;
    }
}

}  // namespace engine
