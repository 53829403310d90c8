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

// Signed distances in pixels (negative inside), for drawing shapes with
// smooth edges.
float RoundRect(float x, float y, float cx, float cy, float hw, float hh, float r) {
    const float qx = std::abs(x - cx) - (hw - r);
    const float qy = std::abs(y - cy) - (hh - r);
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) -
           r;
}

float Circle(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}

// A stroke of half-width `hw` from (ax, ay) to (bx, by), with round ends.
float Stroke(float x, float y, float ax, float ay, float bx, float by, float hw) {
    const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - t * dx, py - t * dy) - hw;
}

float Coverage(float distance) {
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

uint8_t Channel(float v) {
    return static_cast<uint8_t>(std::lround(255.0f * std::clamp(v, 0.0f, 1.0f)));
}

// A permission icon: a white glyph (given by its distance function) on a
// rounded square of `base`, lighter at the top.
bool WriteIcon(const std::string& dir, const std::string& name, Rgba base,
               const std::function<float(float, float)>& glyph) {
    constexpr int kSize = 128;
    return Write(dir, name, kSize, kSize, [&](int px, int py) {
        const float x = px + 0.5f, y = py + 0.5f;
        const float back = Coverage(RoundRect(x, y, 64, 64, 64, 64, 28));
        const float light = 1.12f - 0.24f * y / kSize;
        const float mark = Coverage(glyph(x, y));
        auto mix = [&](uint8_t c) { return (c / 255.0f * light) * (1 - mark) + mark; };
        return Rgba{Channel(mix(base.r)), Channel(mix(base.g)), Channel(mix(base.b)),
                    Channel(back)};
    });
}

// The icons of the permissions, in the order of their types: storage,
// camera, location, microphone, Bluetooth.
bool WritePermissionIcons(const std::string& dir) {
    bool ok = true;
    // A folder with a download arrow cut out of it.
    ok &= WriteIcon(dir, "permission_storage", {60, 141, 222, 255}, [](float x, float y) {
        const float folder =
            std::min(RoundRect(x, y, 46, 40, 22, 10, 4), RoundRect(x, y, 64, 70, 42, 30, 7));
        const float arrow =
            std::min({Stroke(x, y, 64, 52, 64, 84, 5), Stroke(x, y, 51, 71, 64, 84, 5),
                      Stroke(x, y, 77, 71, 64, 84, 5)});
        return std::max(folder, -arrow);
    });
    // A camera body with a lens.
    ok &= WriteIcon(dir, "permission_camera", {226, 104, 60, 255}, [](float x, float y) {
        const float body =
            std::min(RoundRect(x, y, 64, 72, 44, 30, 8), RoundRect(x, y, 64, 42, 16, 9, 3));
        return std::min(std::max(body, -Circle(x, y, 64, 72, 18)), Circle(x, y, 64, 72, 10));
    });
    // A map pin: a round head narrowing to a point, with a hole.
    ok &= WriteIcon(dir, "permission_location", {60, 174, 107, 255}, [](float x, float y) {
        const float head = Circle(x, y, 64, 52, 28);
        const float taper =
            std::max(std::abs(x - 64) - 28 * (106 - y) / 54, std::max(52 - y, y - 106));
        return std::max(std::min(head, taper), -Circle(x, y, 64, 52, 11));
    });
    // A microphone on a stand.
    ok &= WriteIcon(dir, "permission_mic", {154, 92, 214, 255}, [](float x, float y) {
        const float capsule = Stroke(x, y, 64, 38, 64, 62, 15);
        float arc = std::abs(Circle(x, y, 64, 60, 26)) - 4;
        if (y < 60)
            arc = std::max(arc, 60 - y);
        const float stand =
            std::min(Stroke(x, y, 64, 86, 64, 100, 4), Stroke(x, y, 48, 100, 80, 100, 4));
        return std::min({capsule, arc, stand});
    });
    // The Bluetooth rune.
    ok &= WriteIcon(dir, "permission_bluetooth", {43, 108, 196, 255}, [](float x, float y) {
        const float pts[][2] = {{48, 46}, {78, 74}, {62, 90}, {62, 38}, {78, 54}, {48, 82}};
        float d = 1e9f;
        for (int i = 0; i + 1 < 6; ++i)
            d = std::min(d, Stroke(x, y, pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1], 4.5f));
        return d;
    });
    return ok;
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
    ok &= WritePermissionIcons(dir);
    return ok ? 0 : 1;
}
