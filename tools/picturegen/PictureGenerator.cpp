// Writes the app's pictures as PNG files into a folder:
//   pomlaro_picturegen OUTPUT_DIR [FONT_FILE]
// or the app's icon at one size, for the desktop's icon theme:
//   pomlaro_picturegen --icon SIZE OUTPUT_FILE.png
// The pictures are drawn here, pixel by pixel, so the build needs no image
// files; the font, when given, writes the app's name into the logo.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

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

using Overlay = std::function<bool(SDL_Surface*)>;

bool Write(const std::string& dir, const std::string& name, int w, int h,
           const std::function<Rgba(int, int)>& pixel, const Overlay& overlay = {}) {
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
    if (overlay && !overlay(s.get())) {
        std::fprintf(stderr, "picturegen: %s: %s\n", name.c_str(), SDL_GetError());
        return false;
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

struct Rgb {
    float r, g, b;  // 0 to 1
};

Rgb Hsv(float hue, float sat, float val) {
    const float h = std::fmod(hue, 360.0f) / 60.0f;
    const float c = val * sat;
    const float x = c * (1 - std::abs(std::fmod(h, 2.0f) - 1));
    Rgb rgb{0, 0, 0};
    if (h < 1)
        rgb = {c, x, 0};
    else if (h < 2)
        rgb = {x, c, 0};
    else if (h < 3)
        rgb = {0, c, x};
    else if (h < 4)
        rgb = {0, x, c};
    else if (h < 5)
        rgb = {x, 0, c};
    else
        rgb = {c, 0, x};
    const float m = val - c;
    return {rgb.r + m, rgb.g + m, rgb.b + m};
}

Rgb Mix(Rgb a, Rgb b, float f) {
    f = std::clamp(f, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

Rgba Opaque(Rgb c, float alpha = 1.0f) {
    return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(alpha)};
}

// How much of the pixel at (x, y) lies inside a w x h rounded rectangle, 0 to 1.
float RoundedCoverage(int x, int y, int w, int h, float radius) {
    return Coverage(RoundRect(x + 0.5f, y + 0.5f, w / 2.0f, h / 2.0f, w / 2.0f, h / 2.0f, radius));
}

// How much of the pixel lies inside a circle, 0 to 1.
float DiscCoverage(int x, int y, float cx, float cy, float r) {
    return Coverage(Circle(x + 0.5f, y + 0.5f, cx, cy, r));
}

// A landscape: a sky in the given hue, two rows of hills, a sun, and
// `stars` bright dots along an arc in the sky (a unit's number at a glance).
Rgb Landscape(int x, int y, int w, int h, float hue, int stars) {
    const float fy = static_cast<float>(y) / h;
    const float fx = static_cast<float>(x) / w;
    Rgb c = Mix(Hsv(hue, 0.45f, 1.0f), Hsv(hue + 20, 0.25f, 1.0f), fy * 1.6f);
    const float sun = DiscCoverage(x, y, w * 0.82f, h * 0.24f, h * 0.11f);
    c = Mix(c, Rgb{1.0f, 0.87f, 0.35f}, sun);
    for (int i = 0; i < stars; ++i) {
        const float a = 3.14159f * (0.12f + 0.76f * (stars == 1 ? 0.5f : i / (stars - 1.0f)));
        const float sx = w * (0.38f - 0.28f * std::cos(a));
        const float sy = h * (0.42f - 0.26f * std::sin(a));
        c = Mix(c, Rgb{1, 1, 1}, DiscCoverage(x, y, sx, sy, h * 0.028f));
    }
    const float far = h * (0.62f + 0.05f * std::sin(fx * 9.0f + hue * 0.05f));
    const float near = h * (0.74f + 0.07f * std::sin(fx * 5.0f + 1.3f + hue * 0.03f));
    if (y > far)
        c = Mix(c, Hsv(hue + 120, 0.45f, 0.75f), std::clamp(y - far, 0.0f, 1.0f));
    if (y > near)
        c = Mix(c, Hsv(hue + 100, 0.55f, 0.6f + 0.15f * (1 - fy)),
                std::clamp(y - near, 0.0f, 1.0f));
    return c;
}

// Draws `text` in white, centred at (cx, cy), onto the surface.
bool DrawText(SDL_Surface* target, TTF_Font* font, const char* text, int cx, int cy) {
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, text, SDL_Color{255, 255, 255, 255});
    if (!rendered)
        return false;
    std::unique_ptr<SDL_Surface, SurfaceDeleter> owned(rendered);
    SDL_Rect at{cx - rendered->w / 2, cy - rendered->h / 2, rendered->w, rendered->h};
    SDL_SetSurfaceBlendMode(rendered, SDL_BLENDMODE_BLEND);
    return SDL_BlitSurface(rendered, nullptr, target, &at) == 0;
}

// The app's icon, size x size: the logo's badge on a rounded square in the
// logo's colours, drawn at any size from the same shapes.
Rgba IconPixel(int x, int y, int size) {
    const float s = static_cast<float>(size);
    const float square = RoundedCoverage(x, y, size, size, s * 0.2f);
    Rgb c = Mix(Rgb{1.0f, 0.55f, 0.1f}, Rgb{0.93f, 0.3f, 0.2f}, y / s);
    c = Mix(c, Rgb{1, 1, 1}, DiscCoverage(x, y, s / 2, s / 2, s * 0.36f));
    // The play mark, its centre a little right of the badge's.
    const float px = (x + 0.5f) / s - 0.42f, py = (y + 0.5f) / s - 0.5f;
    if (px > 0 && px < 0.24f && std::abs(py) < (0.24f - px) * 0.62f)
        c = Rgb{0.93f, 0.35f, 0.15f};
    return Opaque(c, square);
}

// Whether a point lies inside a five-pointed star centred at (cx, cy), its
// points `outer` away and its inner corners `inner` away, one point up.
bool InStar(float x, float y, float cx, float cy, float outer, float inner) {
    float px[10], py[10];
    for (int i = 0; i < 10; ++i) {
        const float a = -1.5707963f + i * 0.62831853f;
        const float r = i % 2 == 0 ? outer : inner;
        px[i] = cx + r * std::cos(a);
        py[i] = cy + r * std::sin(a);
    }
    bool inside = false;
    for (int i = 0, j = 9; i < 10; j = i++) {
        if ((py[i] > y) != (py[j] > y) &&
            x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i])
            inside = !inside;
    }
    return inside;
}

// How much of the pixel a star covers, from 4 x 4 samples.
float StarCoverage(int x, int y, float cx, float cy, float outer, float inner) {
    int hits = 0;
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx)
            hits += InStar(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4, cx, cy, outer, inner);
    }
    return hits / 16.0f;
}

// The marks of what a child watched: a white star per watched chapter on a
// unit tile (an outlined one for the others), and a round green badge with a
// check on a watched chapter's button.
bool WriteWatchedMarks(const std::string& dir) {
    constexpr int kStar = 48;
    constexpr float c = kStar / 2.0f, outer = 23, inner = 10;
    bool ok = Write(dir, "watched_star", kStar, kStar, [](int x, int y) {
        // A soft shadow below the star, so that it reads on light tints too.
        const float shadow = StarCoverage(x, y - 2, c, c, outer - 1, inner - 0.5f) * 0.35f;
        const float star = StarCoverage(x, y, c, c, outer - 1, inner - 0.5f);
        const float alpha = star + shadow * (1 - star);
        const float level = alpha > 0 ? star / alpha : 0;
        return Opaque(Rgb{level, level, level * 0.92f + 0.08f * (1 - level)}, alpha);
    });
    ok &= Write(dir, "watched_star_empty", kStar, kStar, [](int x, int y) {
        const float ring = StarCoverage(x, y, c, c, outer - 1, inner - 0.5f) -
                           StarCoverage(x, y, c, c + 1, outer - 7, inner - 3.5f);
        return Opaque(Rgb{1, 1, 1}, std::clamp(ring, 0.0f, 1.0f) * 0.8f);
    });
    constexpr int kMark = 96;
    ok &= Write(dir, "watched_mark", kMark, kMark, [](int px, int py) {
        const float x = px + 0.5f, y = py + 0.5f;
        const float badge = Coverage(Circle(x, y, 48, 48, 46));
        const float rim = Coverage(Circle(x, y, 48, 48, 40));
        const float tick = std::max(Coverage(Stroke(x, y, 27, 50, 42, 65, 6)),
                                    Coverage(Stroke(x, y, 42, 65, 70, 33, 6)));
        Rgb col = Mix(Rgb{1, 1, 1}, Rgb{0.18f, 0.62f, 0.31f}, rim);
        col = Mix(col, Rgb{1, 1, 1}, tick);
        return Opaque(col, badge);
    });
    return ok;
}

struct FontDeleter {
    void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--icon") {
        const int size = std::atoi(argv[2]);
        std::string file = argv[3];
        const auto dot = file.rfind(".png");
        const auto slash = file.rfind('/');
        if (size < 16 || size > 1024 || dot == std::string::npos || dot + 4 != file.size()) {
            std::fprintf(stderr, "usage: pomlaro_picturegen --icon SIZE OUTPUT_FILE.png\n");
            return 2;
        }
        const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
        const std::string name = file.substr(slash == std::string::npos ? 0 : slash + 1,
                                             dot - (slash == std::string::npos ? 0 : slash + 1));
        return Write(dir, name, size, size, [size](int x, int y) { return IconPixel(x, y, size); })
                   ? 0
                   : 1;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: pomlaro_picturegen OUTPUT_DIR [FONT_FILE]\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::unique_ptr<TTF_Font, FontDeleter> font;
    if (argc == 3) {
        if (TTF_Init() != 0) {
            std::fprintf(stderr, "picturegen: %s\n", TTF_GetError());
            return 1;
        }
        font.reset(TTF_OpenFont(argv[2], 100));
        if (!font) {
            std::fprintf(stderr, "picturegen: cannot open the font %s: %s\n", argv[2],
                         TTF_GetError());
            return 1;
        }
    }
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
        const float coverage = RoundedCoverage(x, y, kTile, kTile, 30.0f);
        float shade = 1.0f - 0.16f * static_cast<float>(y) / kTile;
        // Dots on a diagonal grid in the upper half.
        const int cx = (x + (y / 39) * 20) % 39 - 19;
        const int cy = y % 39 - 19;
        if (y < kTile / 2 && cx * cx + cy * cy <= 36)
            shade -= 0.07f;
        const auto level = static_cast<uint8_t>(std::lround(255.0f * shade));
        return Rgba{level, level, level, static_cast<uint8_t>(std::lround(255.0f * coverage))};
    });
    // One picture per unit, told apart by the sky's hue and the number of
    // stars; the scene writes the unit's name over it.
    constexpr int kUnitW = 640, kUnitH = 400;
    for (int unit = 1; unit <= 11; ++unit) {
        char name[32];
        std::snprintf(name, sizeof name, "unit_picture_%02d", unit);
        const float hue = (unit - 1) * 360.0f / 11.0f;
        ok &= Write(dir, name, kUnitW, kUnitH, [hue, unit](int x, int y) {
            return Opaque(Landscape(x, y, kUnitW, kUnitH, hue, unit),
                          RoundedCoverage(x, y, kUnitW, kUnitH, 36));
        });
    }
    // The still intro image, shown full screen after the intro video.
    constexpr int kIntroW = 960, kIntroH = 540;
    ok &= Write(dir, "intro_image", kIntroW, kIntroH,
                [](int x, int y) { return Opaque(Landscape(x, y, kIntroW, kIntroH, 205, 0)); });
    // The logo: a round badge with a play mark and the app's name beneath.
    constexpr int kLogoW = 720, kLogoH = 300;
    ok &= Write(
        dir, "intro_logo", kLogoW, kLogoH,
        [](int x, int y) {
            const float panel = RoundedCoverage(x, y, kLogoW, kLogoH, 60);
            Rgb c =
                Mix(Rgb{1.0f, 0.55f, 0.1f}, Rgb{0.93f, 0.3f, 0.2f}, static_cast<float>(y) / kLogoH);
            const float badge = DiscCoverage(x, y, 150, kLogoH / 2.0f, 105);
            c = Mix(c, Rgb{1, 1, 1}, badge);
            // A play triangle inside the badge.
            const float px = x + 0.5f - 125, py = y + 0.5f - kLogoH / 2.0f;
            if (px > 0 && px < 75 && std::abs(py) < (75 - px) * 0.62f)
                c = Rgb{0.93f, 0.35f, 0.15f};
            return Opaque(c, panel);
        },
        [&font](SDL_Surface* s) {
            return !font || DrawText(s, font.get(), "Pomlaro", 480, kLogoH / 2);
        });
    ok &= WritePermissionIcons(dir);
    // The window's icon.
    ok &= Write(dir, "app_icon", 256, 256, [](int x, int y) { return IconPixel(x, y, 256); });
    ok &= WriteWatchedMarks(dir);
    font.reset();
    if (argc == 3)
        TTF_Quit();
    return ok ? 0 : 1;
}
