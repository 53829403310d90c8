// Writes the app's sound clips as 16-bit stereo 48 kHz WAV files:
//   btn                a short click
//   Pomlaro_MovieIntro an intro jingle of 7 s
//   intro_bgm          a background tune of 8 s that loops without a seam
// Usage: clipgen OUTPUT_DIR

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include "tools/wav/WavFile.h"

namespace {

constexpr int kRate = 48000;
constexpr double kTau = 2.0 * std::numbers::pi;

struct Stereo {
    std::vector<double> left, right;
    explicit Stereo(size_t frames) : left(frames, 0.0), right(frames, 0.0) {}
    size_t frames() const { return left.size(); }
};

double NoteHz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// A plucked note: quick attack, exponential decay, and a short release so
// that it ends at exactly zero inside [start, start + length).
void AddNote(Stereo& s, double start, double length, double hz, double gain, double pan,
             double decay) {
    const size_t first = static_cast<size_t>(start * kRate);
    const size_t count = static_cast<size_t>(length * kRate);
    const double attack = 0.005 * kRate, release = 0.03 * kRate;
    for (size_t i = 0; i < count && first + i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double env = std::exp(-t * decay);
        if (i < attack)
            env *= i / attack;
        if (i + release > count)
            env *= (count - i) / release;
        const double v = gain * env * (std::sin(kTau * hz * t) + 0.3 * std::sin(kTau * 2 * hz * t));
        s.left[first + i] += v * (1.0 - pan);
        s.right[first + i] += v * pan;
    }
}

Stereo Click() {
    Stereo s(static_cast<size_t>(0.08 * kRate));
    uint32_t noise = 12345;
    for (size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<double>(noise >> 8) / (1u << 24)) * 2.0 - 1.0;
        double env = std::exp(-t * 70.0);
        if (i < 48)
            env *= i / 48.0;
        if (i + 480 > s.frames())
            env *= (s.frames() - i) / 480.0;
        const double v = env * (0.55 * std::sin(kTau * 1760.0 * t) +
                                0.25 * std::sin(kTau * 2640.0 * t) + 0.12 * n);
        s.left[i] = v;
        s.right[i] = v;
    }
    return s;
}

Stereo Jingle() {
    Stereo s(7 * kRate);
    const int melody[] = {60, 64, 67, 72, 67, 72, 76, 79, 77, 74, 71, 67};
    for (int i = 0; i < 12; ++i) {
        AddNote(s, 0.2 + i * 0.35, 0.6, NoteHz(melody[i]), 0.22, 0.35 + 0.03 * (i % 4), 3.0);
    }
    // Closing chord, fading out before the end.
    for (int m : {60, 64, 67, 72})
        AddNote(s, 4.5, 2.4, NoteHz(m), 0.12, m % 2 ? 0.4 : 0.6, 1.2);
    return s;
}

// A loop of exactly 8 s: the pad's frequencies make whole cycles over the
// loop and every note ends before its slot does, so the last frame leads
// into the first as if the tune went on.
Stereo Bgm() {
    const double loopSeconds = 8.0;
    Stereo s(static_cast<size_t>(loopSeconds * kRate));
    const double pad[] = {130.75, 164.75, 196.0};  // whole cycles in 8 s (multiples of 1/8 Hz)
    for (size_t i = 0; i < s.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double swell = 0.75 + 0.25 * std::sin(kTau * t / loopSeconds);
        double v = 0;
        for (double hz : pad)
            v += std::sin(kTau * hz * t);
        s.left[i] += 0.06 * swell * v;
        s.right[i] += 0.06 * swell * v;
    }
    const int tune[] = {72, 74, 76, 79, 76, 74, 72, 67, 69, 72, 74, 76, 74, 72, 69, 67};
    for (int i = 0; i < 16; ++i)
        AddNote(s, i * 0.5, 0.45, NoteHz(tune[i]), 0.18, i % 2 ? 0.4 : 0.6, 4.0);
    return s;
}

bool WriteWav(const std::string& path, const Stereo& s) {
    auto sample = [](double v) {
        v = std::clamp(v, -1.0, 1.0);
        return static_cast<int16_t>(std::lround(v * 32767.0));
    };
    std::vector<int16_t> interleaved;
    interleaved.reserve(s.frames() * 2);
    for (size_t i = 0; i < s.frames(); ++i) {
        interleaved.push_back(sample(s.left[i]));
        interleaved.push_back(sample(s.right[i]));
    }
    const std::vector<uint8_t> bytes = tools::StereoWav(interleaved, kRate);
    std::ofstream o(path, std::ios::binary);
    o.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(o);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: clipgen OUTPUT_DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    const std::pair<const char*, Stereo> clips[] = {
        {"btn", Click()}, {"Pomlaro_MovieIntro", Jingle()}, {"intro_bgm", Bgm()}};
    for (const auto& [name, sound] : clips) {
        const std::string path = dir + "/" + name + ".wav";
        if (!WriteWav(path, sound)) {
            std::cerr << "clipgen: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
