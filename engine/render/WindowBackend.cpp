#include "engine/render/WindowBackend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/core/Log.h"

namespace engine {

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

WindowBackend::WindowBackend(const std::string& title, int width, int height) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        throw std::runtime_error(std::string("cannot start the video subsystem: ") +
                                 SDL_GetError());
    }
    const WindowSize size = FitToDisplay({width, height});
    window_.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   size.width, size.height,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window_) {
        std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("cannot open the window: " + reason);
    }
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
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1,
                                           SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
        if (!renderer_) {
            log::Info(std::string("no accelerated renderer (") + SDL_GetError() +
                      "), drawing in software");
        }
    }
    if (!renderer_)
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer_) {
        std::string reason = SDL_GetError();
        window_.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("cannot make a renderer for the window: " + reason);
    }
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

WindowSize WindowBackend::FitToDisplay(WindowSize asked) const {
    // Before the window exists it opens centred on the first display.
    const int display = window_ ? SDL_GetWindowDisplayIndex(window_.get()) : 0;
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

void WindowBackend::Resize(int width, int height) {
    if (width == this->width() && height == this->height())
        return;
    const WindowSize size = FitToDisplay({width, height});
    SDL_SetWindowSize(window_.get(), size.width, size.height);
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

}  // namespace engine
