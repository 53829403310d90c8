// Writes the app's small pictures as PNG files into a folder:
//   pomlaro_picturegen OUTPUT_DIR
// The pictures are drawn here, pixel by pixel, so the build needs no image files.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

struct Rgba {
    uint8_t r, g, b, a;
};

bool Write(const std::string& dir, const std::string& name, int w, int h,
           const std::function<Rgba(int, int)>& pixel) {
    std::unique_ptr<SDL_Surface, SurfaceDeleter> s(
        SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    if (!s) {
        std::fprintf(stderr, "picturegen: %s: %s\n", name.c_str(), SDL_GetError());
        return false;
    }
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < w; ++x) {
            const Rgba p = pixel(x, y);
            row[x * 4 + 0] = p.r;
            row[x * 4 + 1] = p.g;
            row[x * 4 + 2] = p.b;
            row[x * 4 + 3] = p.a;
        }
    }
    const std::string path = dir + "/" + name + ".png";
    if (IMG_SavePNG(s.get(), path.c_str()) != 0) {
        std::fprintf(stderr, "picturegen: cannot write %s: %s\n", path.c_str(), IMG_GetError());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pomlaro_picturegen OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    // Plain white, for tinting.
    ok &= Write(dir, "gallery_white", 16, 16, [](int, int) { return Rgba{255, 255, 255, 255}; });
    // A checker of two blues with a warm diagonal band, to see scaling at a glance.
    ok &= Write(dir, "gallery_pattern", 256, 144, [](int x, int y) {
        const bool band = std::abs((x - y * 16 / 9) % 64) < 8;
        if (band)
            return Rgba{240, 160, 32, 255};
        const bool dark = ((x / 32) + (y / 32)) % 2 == 0;
        return dark ? Rgba{40, 80, 160, 255} : Rgba{90, 140, 220, 255};
    });
    // A unit tile, tinted per unit by the scene: a rounded square, lighter at
    // the top, with a few soft dots; white where it takes the tint fully.
    constexpr int kTile = 234;
    ok &= Write(dir, "unit_tile", kTile, kTile, [](int x, int y) {
        const float radius = 30.0f;
        const float half = kTile / 2.0f;
        // Distance outside the rounded square, in pixels (negative inside).
        const float qx = std::abs(x + 0.5f - half) - (half - radius);
        const float qy = std::abs(y + 0.5f - half) - (half - radius);
        const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) - radius;
        const float coverage = std::clamp(0.5f - outside, 0.0f, 1.0f);
        float shade = 1.0f - 0.16f * static_cast<float>(y) / kTile;
        // Dots on a diagonal grid in the upper half.
        const int cx = (x + (y / 39) * 20) % 39 - 19;
        const int cy = y % 39 - 19;
        if (y < kTile / 2 && cx * cx + cy * cy <= 36)
            shade -= 0.07f;
        const auto level = static_cast<uint8_t>(std::lround(255.0f * shade));
        return Rgba{level, level, level, static_cast<uint8_t>(std::lround(255.0f * coverage))};
    });
    return ok ? 0 : 1;
}
