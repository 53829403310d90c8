// Real-time playback in a window on a virtual X display, the player and the
// X server pinned to the same two cores, against ffplay through the same SDL
// output path and mpv through its X11 output, in the same run, alternating,
// median of N rounds. Each plays S seconds of a 1080p30 H.264 and AAC file
// with its sound on a real-time device (SDL's file device into /dev/null for
// the app and ffplay, mpv's null output, both paced as a sound card is).
// Reports CPU seconds of the player and of the X server, frames dropped and
// the largest audio/video drift. Goals: no frame dropped, drift within
// 40 ms, the app's CPU at most ffplay's and at most mpv's.
//
//   bench_playback_window [--file FILE] [--rounds N] [--seconds S] [--cpus 2,3]
//                         [--renderer software|opengl|default]
//
// The default file is made by `cmake --build BUILD --target bench_video_media`.
// `--play FILE --seconds S` is the app's side, run as a child.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "StartRuntime.h"
#include "app/AppComponents.h"
#include "app/video/MoviePlayerCtrl.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/LayoutBox.h"
#include "engine/ui/RawImage.h"
#include "engine/video/VideoPlayer.h"

#ifndef BENCH_VIDEO_LONG_FILE
#define BENCH_VIDEO_LONG_FILE ""
#endif

namespace {

struct Flags {
    std::string file = BENCH_VIDEO_LONG_FILE;
    int rounds = 3;
    double seconds = 60;
    std::vector<int> cpus{2, 3};
    std::string renderer = "software";
    bool play = false;
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(argc, argv,
                     {{"--file", [&](const std::string& v) { f.file = v; }},
                      {"--play",
                       [&](const std::string& v) {
                           f.file = v;
                           f.play = true;
                       }},
                      {"--rounds", [&](const std::string& v) { f.rounds = bench::Rounds(v); }},
                      {"--seconds", [&](const std::string& v) { f.seconds = std::stod(v); }},
                      {"--cpus", [&](const std::string& v) { f.cpus = bench::ParseCpus(v); }},
                      {"--renderer", [&](const std::string& v) { f.renderer = v; }}},
                     "usage: bench_playback_window [--file FILE] [--rounds N] [--seconds S] "
                     "[--cpus 2,3] [--renderer software|opengl|default]");
    return f;
}

// The app's side: the engine as the app assembles it for a window, a
// full-screen raw image and the movie player control, as the chapter screen
// has them.
int Play(const Flags& f) {
    app::RegisterAppComponents();
    engine::RuntimeOptions options;
    options.display = engine::DisplayMode::Window;
    options.logToStderr = false;
    options.dataDir =
        (std::filesystem::temp_directory_path() / ("bench-playback-" + std::to_string(getpid())))
            .string();
    const std::unique_ptr<engine::Runtime> started = StartRuntimeOrExit(options);
    engine::Runtime& runtime = *started;
    engine::Engine& e = runtime.engine();
    engine::SceneObject* canvas = e.scenes().CreateObject("Canvas");
    canvas->AddComponent<engine::Canvas>();
    auto* movie = canvas->AddChild(std::make_unique<engine::SceneObject>("Movie"));
    movie->SetActive(false);
    auto* rt = movie->AddComponent<engine::LayoutBox>();
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    rt->size = {0, 0};
    auto* image = movie->AddComponent<engine::RawImage>();
    auto* ctrl = movie->AddComponent<app::MoviePlayerCtrl>();
    ctrl->SetVideoImage(image);
    movie->SetActive(true);
    engine::VideoPlayer* vp = movie->FindComponent<engine::VideoPlayer>();
    bool ended = false;
    ctrl->loopPointReached.Add([&](engine::VideoPlayer*) { ended = true; });
    ctrl->LoadVideo(f.file);
    double maxDrift = 0;
    while (!ended && !e.QuitRequested()) {
        e.Run(1);  // one frame, paced as the app paces them
        if (vp->presentedFrames() > 0)
            maxDrift = std::max(maxDrift, std::fabs(vp->avDrift()));
        if (vp->time() >= f.seconds)
            break;
    }
    std::printf("played %.2f s: frames %llu dropped %llu drift %.1f ms\n", vp->time(),
                static_cast<unsigned long long>(vp->presentedFrames()),
                static_cast<unsigned long long>(vp->droppedFrames()), maxDrift * 1000);
    std::fflush(stdout);
    std::filesystem::remove_all(options.dataDir);
    return 0;
}

struct Result {
    double cpu = 0;
    double server = 0;
    double drops = -1;  // -1: the player did not say
    double driftMs = -1;
};

// The largest absolute value that the pattern's first group matches, or -1.
double LargestAfter(const std::string& text, const std::string& pattern) {
    double best = -1;
    for (double v : bench::NumbersAfter(text, pattern))
        best = std::max(best, std::fabs(v));
    return best;
}

Result RunOne(const std::vector<std::string>& args, const Flags& f, const bench::XServer& x,
              const std::string& out) {
    std::filesystem::remove(out);
    bench::ChildOptions o;
    o.cpus = f.cpus;
    o.outputFile = out;
    o.env = bench::WindowEnv(x.display(), f.renderer);
    const double x0 = x.CpuSeconds();
    bench::Child child(args, o);
    const bench::ChildRun run = child.Wait();
    Result r;
    r.cpu = run.cpuSeconds;
    r.server = x.CpuSeconds() - x0;
    if (run.exitCode != 0)
        std::cerr << args[0] << " ended with status " << run.status << "; its output: " << out
                  << "\n";
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const Flags f = ParseFlags(argc, argv);
    bench::RequireBenchVideo(f.file);
    if (f.play)
        return Play(f);

    bench::XServer x(1920, 1080, f.cpus);
    std::string cpus;
    for (int c : f.cpus)
        cpus += (cpus.empty() ? "" : ",") + std::to_string(c);
    std::printf(
        "%s, %.0f s, display %s, players and X server on cores %s, SDL renderer %s, "
        "%d rounds\n",
        f.file.c_str(), f.seconds, x.display().c_str(), cpus.c_str(), f.renderer.c_str(), f.rounds);
    const std::string seconds = std::to_string(f.seconds);
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string tag = std::to_string(getpid());
    struct Player {
        std::string name;
        std::vector<std::string> args;
        std::string dropPattern, driftPattern;
        double driftScale;  // to milliseconds
        std::vector<Result> results;
    };
    std::vector<Player> players = {
        {"app",
         {argv[0], "--play", f.file, "--seconds", seconds},
         R"(dropped (\d+))",
         R"(drift ([-0-9.]+) ms)",
         1.0,
         {}},
        {"ffplay",
         {"ffplay", "-autoexit", "-stats", "-loglevel", "info", "-t", seconds, f.file},
         R"(fd=\s*(\d+))",
         R"(A-V:\s*([-0-9.]+))",
         1000.0,
         {}},
        {"mpv",
         {"mpv", "--no-config", "--vo=x11", "--ao=null", "--length=" + seconds,
          "--term-status-msg=STATUS avsync=${avsync} drops=${frame-drop-count} "
          "decoder-drops=${decoder-frame-drop-count}",
          f.file},
         R"(drops=(\d+))",
         R"(avsync=\s*([-0-9.]+))",
         1000.0,
         {}},
    };
    for (int round = 0; round < f.rounds; ++round) {
        for (Player& p : players) {
            const std::string out = dir + "/bench-playback-" + tag + "-" + p.name + ".txt";
            Result r = RunOne(p.args, f, x, out);
            const std::string text = bench::ReadFile(out);
            r.drops = LargestAfter(text, p.dropPattern);
            if (p.name == "mpv")
                r.drops = std::max(r.drops, LargestAfter(text, R"(decoder-drops=(\d+))"));
            const double drift = LargestAfter(text, p.driftPattern);
            r.driftMs = drift < 0 ? -1 : drift * p.driftScale;
            std::printf(
                "round %d %-6s: %.2f s CPU, X server %.2f s, dropped %.0f, largest drift "
                "%.1f ms\n",
                round + 1, p.name.c_str(), r.cpu, r.server, r.drops, r.driftMs);
            std::filesystem::remove(out);
            p.results.push_back(r);
        }
    }
    auto median = [](const std::vector<Result>& rs, double Result::*field) {
        std::vector<double> v;
        for (const Result& r : rs)
            v.push_back(r.*field);
        return bench::Median(v);
    };
    for (const Player& p : players) {
        std::printf(
            "%-6s median: %.2f s CPU, X server %.2f s, together %.2f s; dropped %.0f; "
            "largest drift %.1f ms\n",
            p.name.c_str(), median(p.results, &Result::cpu), median(p.results, &Result::server),
            median(p.results, &Result::cpu) + median(p.results, &Result::server),
            median(p.results, &Result::drops), median(p.results, &Result::driftMs));
    }
    const double app = median(players[0].results, &Result::cpu);
    const double ffplay = median(players[1].results, &Result::cpu);
    const double mpv = median(players[2].results, &Result::cpu);
    const double drops = median(players[0].results, &Result::drops);
    const double drift = median(players[0].results, &Result::driftMs);
    std::printf(
        "ratio app/ffplay %.2f (goal <= 1: %s), app/mpv %.2f (goal <= 1: %s); "
        "app dropped %.0f (goal 0: %s), drift %.1f ms (goal < 40: %s)\n",
        app / ffplay, app <= ffplay ? "met" : "missed", app / mpv, app <= mpv ? "met" : "missed",
        drops, drops == 0 ? "met" : "missed", drift, drift >= 0 && drift < 40 ? "met" : "missed");
    return 0;
}
