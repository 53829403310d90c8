/*
 * Builds one unit's bundle from nothing but its number: a JSON scene, a computed picture and a
 * computed sound. WriteUnitBundle makes the three in memory, hands them to a BundleWriter and has
 * it write the file last. The scene refers to the other two by the asset names "unit_picture" and
 * "unit_sound", so these must read the same in the JSON and in the Add calls.
 */
#include "tools/content-gen/UnitBundle.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "tools/bundle-gen/BundleWriter.h"
#include "tools/wav/WavFile.h"

namespace tools {

std::string D2(int n) {
    char buf[16];
    // Pads but never cuts: 4 gives "04", 123 gives "123".
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

namespace {

// The unit's picture: its colour darkening downwards, with rows of light
// dots and a sun in the upper right.
std::vector<uint8_t> Picture(int unit, int w, int h) {
    // `unit` counts from 1 and must stay within 1 to 11, the size of the colour table; nothing
    // here checks it.
    const uint32_t c = kUnitColours[unit - 1];
    const double r0 = (c >> 16) & 0xFF, g0 = (c >> 8) & 0xFF, b0 = c & 0xFF;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        // Falls from 1.0 in the top row towards 0.65 at the bottom; row 270 of 540 gives 0.825.
        const double shade = 1.0 - 0.35 * y / h;
        for (int x = 0; x < w; ++x) {
            double r = r0 * shade, g = g0 * shade, b = b0 * shade;
            // Offsets from the middle of a 48-pixel tile, so the dots centre on 24, 72, 120 and so
            // on.
            const int cx = (x % 48) - 24, cy = (y % 48) - 24;
            if (cx * cx + cy * cy < 36) {
                r += 40, g += 40, b += 40;
            }
            // At 960 by 540 the sun's centre is (768, 135) and its radius 64.8 pixels.
            const double sx = x - w * 0.8, sy = y - h * 0.25;
            if (sx * sx + sy * sy < (h * 0.12) * (h * 0.12)) {
                r = 255, g = 224, b = 102;
            }
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            // A dot's extra 40 can pass 255, as on unit 2's red of 243 near the top, and the cast
            // needs a value that fits a byte.
            p[0] = static_cast<uint8_t>(std::min(255.0, r));
            p[1] = static_cast<uint8_t>(std::min(255.0, g));
            p[2] = static_cast<uint8_t>(std::min(255.0, b));
            p[3] = 255;
        }
    }
    return rgba;
}

// The unit's sound: two notes a fifth apart, pitched by the unit, as a
// 16-bit stereo 48 kHz WAV file.
std::vector<uint8_t> Chime(int unit) {
    constexpr int kRate = 48000;
    // One semitone per unit: unit 1 starts at 440 Hz, unit 11 at about 784 Hz.
    const double base = 440.0 * std::pow(2.0, (unit - 1) / 12.0);
    const int frames = kRate * 6 / 10;
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double hz = t < 0.25 ? base : base * 1.5;
        // Restarts the decay at 0.25 s, so the second note is struck at full strength.
        const double start = t < 0.25 ? 0.0 : 0.25;
        // The second factor is 1 until the last 480 frames (10 ms), then ramps down so the sound
        // does not end in a click.
        const double envelope = std::exp(-(t - start) * 9.0) * std::min(1.0, (frames - i) / 480.0);
        const auto v =
            static_cast<int16_t>(12000 * envelope * std::sin(2 * std::numbers::pi * hz * t));
        samples.push_back(v);
        samples.push_back(v);
    }
    return StereoWav(samples, kRate);
}

std::string Template(int unit) {
    const std::string n = std::to_string(unit);
    return R"({"name": "TS_01_)" + D2(unit) +
           R"(_unit", "components": [{"type": "Canvas"}], "children": [
  {"name": "Picture", "components": [
    {"type": "LayoutBox", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
    {"type": "Image", "picture": "unit_picture", "color": "#FFFFFF"}]},
  {"name": "Title", "position": [0, -60, 0], "components": [
    {"type": "LayoutBox", "anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1], "size": [1000, 130]},
    {"type": "Text", "text": "<b>)" +
           n +
           R"(단원 그림</b>", "fontSize": 84, "color": "#FFFFFF", "alignment": "MiddleCenter"}]},
  {"name": "Sound", "position": [0, 120, 0], "components": [
    {"type": "LayoutBox", "anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "pivot": [0.5, 0], "size": [460, 150]},
    {"type": "Image", "color": "#2E9E4F"},
    {"type": "AudioSource", "clip": "unit_sound"},
    {"type": "Button", "onClick": [{"target": "./Sound", "component": "AudioSource", "operation": "Play"}]}],
   "children": [{"name": "Text", "components": [
     {"type": "Text", "text": "<b>소리 듣기</b>", "fontSize": 60, "color": "#FFFFFF", "alignment": "MiddleCenter"}]}]}
]})";
}

}  // namespace

void WriteUnitBundle(int unit, const std::filesystem::path& folder) {
    constexpr int kWidth = 960, kHeight = 540;
    BundleWriter writer;
    const std::string name = "TS_01_" + D2(unit) + "_unit";
    writer.AddTemplate(name, "templates/" + name + ".json", Template(unit));
    // The size must match the one given to Picture, which returns four bytes per pixel.
    writer.AddPicture("unit_picture", "pictures/unit_picture.pbp",
                      {uint32_t(kWidth), uint32_t(kHeight)}, Picture(unit, kWidth, kHeight));
    writer.AddClip("unit_sound", "clips/unit_sound.wav", Chime(unit));
    std::filesystem::create_directories(folder);
    writer.Write((folder / (name + ".bundle")).string());
}

}  // namespace tools
