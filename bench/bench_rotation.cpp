// A phone video recorded upright (stored turned a quarter, with a display
// matrix that turns it back) played and drawn through the offscreen
// renderer, against the same stored pictures without the matrix, each on a
// screen of its upright shape, in the same run, alternating, median of N
// rounds. Reports the process's CPU seconds (decoding, converting, turning,
// drawing) for each and their ratio. Goal: the turned file within 10 % of
// the other.
//
//   bench_rotation [--file FILE] [--turned FILE] [--seconds S] [--rounds N]
//
// The default files are made by `cmake --build BUILD --target bench_video_media`.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/core/Engine.h"
#include "engine/platform/Input.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/UiSystem.h"
#include "engine/video/VideoPlayer.h"
#include "engine/video/VideoService.h"

#ifndef BENCH_VIDEO_FILE
#define BENCH_VIDEO_FILE ""
#endif
#ifndef BENCH_TURNED_FILE
#define BENCH_TURNED_FILE ""
#endif

namespace {

struct Flags {
    std::string file = BENCH_VIDEO_FILE;
    std::string turned = BENCH_TURNED_FILE;
    double seconds = 10;
    int rounds = 3;
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(argc, argv,
                     {{"--file", [&](const std::string& v) { f.file = v; }},
                      {"--turned", [&](const std::string& v) { f.turned = v; }},
                      {"--seconds", [&](const std::string& v) { f.seconds = std::stod(v); }},
                      {"--rounds", [&](const std::string& v) { f.rounds = bench::Rounds(v); }}},
                     "usage: bench_rotation [--file FILE] [--turned FILE] [--seconds S] "
                     "[--rounds N]");
    return f;
}

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Run {
    double cpuSeconds = 0;
    uint64_t frames = 0;
    int width = 0, height = 0;
};

// Plays `file` for `seconds` of video on the virtual clock (every frame
// decoded, converted and drawn), full screen on a screen of the picture's
// upright size.
Run Play(const std::string& file, double seconds) {
    // The upright size, from a first look at the file.
    int width = 0, height = 0;
    {
        engine::EngineConfig config;
        config.clock = engine::ClockMode::Virtual;
        engine::Engine probe(config);
        probe.AddService(std::make_unique<engine::VideoService>());
        auto* vp = probe.scenes().CreateObject("Probe")->AddComponent<engine::VideoPlayer>();
        vp->SetUrl(file);
        for (int i = 0; i < 5 && !vp->isPrepared(); ++i)
            probe.RunFrame();
        width = vp->width();
        height = vp->height();
    }
    if (width <= 0 || height <= 0) {
        std::cerr << "bench_rotation: cannot open " << file << "\n";
        std::exit(1);
    }
    engine::EngineConfig config;
    config.clock = engine::ClockMode::Virtual;
    config.fixedStep = 1.0 / 30.0;
    engine::Engine e(config);
    engine::RendererSettings rs;
    rs.target = engine::RenderTarget::Offscreen;
    rs.width = width;
    rs.height = height;
    auto* renderer = e.AddService(engine::Renderer::Create(rs).value());
    e.AddService(std::make_unique<engine::Input>());
    e.AddService(std::make_unique<engine::UiSystem>(renderer));
    e.AddService(std::make_unique<engine::Screen>(width, height));
    e.AddService(std::make_unique<engine::System>(engine::UrlOpening::RecordOnly));
    e.AddService(std::make_unique<engine::VideoService>());

    engine::SceneObject* canvas = e.scenes().CreateObject("Canvas");
    canvas->AddComponent<engine::Canvas>();
    engine::SceneObject* movie = canvas->AddChild(std::make_unique<engine::SceneObject>("Movie"));
    auto* image = movie->AddComponent<engine::RawImage>();
    image->color = engine::Color{1, 1, 1, 1};
    auto* vp = movie->AddComponent<engine::VideoPlayer>();
    bool ended = false;
    vp->loopPointReached.Add([&](engine::VideoPlayer*) { ended = true; });
    vp->SetUrl(file);

    Run run;
    run.width = width;
    run.height = height;
    const double cpu0 = ProcessCpuSeconds();
    while (!ended && vp->time() < seconds) {
        if (!image->texture)
            image->texture = vp->texture();
        e.RunFrame();
    }
    run.cpuSeconds = ProcessCpuSeconds() - cpu0;
    run.frames = vp->presentedFrames();
    return run;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const Flags f = ParseFlags(argc, argv);
    bench::RequireBenchVideo(f.file);
    bench::RequireBenchVideo(f.turned);
    std::vector<double> plain, turned;
    Run a, b;
    for (int round = 0; round < f.rounds; ++round) {
        a = Play(f.file, f.seconds);
        b = Play(f.turned, f.seconds);
        plain.push_back(a.cpuSeconds);
        turned.push_back(b.cpuSeconds);
        std::printf(
            "round %d: as stored %dx%d %.3f s CPU (%llu frames), turned upright %dx%d "
            "%.3f s CPU (%llu frames)\n",
            round + 1, a.width, a.height, a.cpuSeconds, static_cast<unsigned long long>(a.frames),
            b.width, b.height, b.cpuSeconds, static_cast<unsigned long long>(b.frames));
    }
    const double p = Median(plain), t = Median(turned);
    std::printf(
        "median CPU over %d rounds of %.0f s: as stored %.3f s, turned %.3f s, "
        "ratio turned/stored %.3f (goal: at most 1.10)\n",
        f.rounds, f.seconds, p, t, t / p);
    return 0;
}
