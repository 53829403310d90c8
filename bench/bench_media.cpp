// The chapter video screen ("Media") playing a 1080p30 chapter in real time,
// with its controls drawn, through the offscreen renderer, the process
// pinned to two cores; its sound goes to SDL's file device into /dev/null,
// paced as a sound card is. Against ffmpeg decoding the same file at its
// own rate (`ffmpeg -re -i FILE -f null -`) on the same two cores, in the
// same run, alternating, median of N rounds. Reports frames shown and
// dropped, the largest audio/video drift, the main thread's time per frame
// (wall and CPU: mean, 95th percentile, largest) and the CPU seconds of
// both. Goals: no frame dropped in 60 s, drift under 40 ms, the main thread
// under 4 ms a frame, at most 31 presents a second (the frame rate plus one).
//
//   bench_media [--file FILE] [--seconds S] [--rounds N] [--cpus 0,1]
//
// The default file is made by `cmake --build BUILD --target bench_video_media`.
// `--play FILE --seconds S` is the app's side, run as a child.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ChapterEngine.h"
#include "app/AppComponents.h"
#include "app/AppSettings.h"
#include "app/Script/DataManager.h"
#include "app/Script/InitMedia.h"
#include "app/video/MoviePlayerCtrl.h"
#include "engine/anim/Animation.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Engine.h"
#include "engine/platform/Input.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/Runtime.h"
#include "engine/storage/Storage.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiSystem.h"
#include "engine/video/VideoComponents.h"
#include "engine/video/VideoPlayer.h"
#include "engine/video/VideoService.h"

#ifndef BENCH_VIDEO_LONG_FILE
#define BENCH_VIDEO_LONG_FILE ""
#endif

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

struct Flags {
    std::string file = BENCH_VIDEO_LONG_FILE;
    double seconds = 60;
    int rounds = 3;
    std::vector<int> cpus{0, 1};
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
                      {"--seconds", [&](const std::string& v) { f.seconds = std::stod(v); }},
                      {"--rounds", [&](const std::string& v) { f.rounds = bench::Rounds(v); }},
                      {"--cpus", [&](const std::string& v) { f.cpus = bench::ParseCpus(v); }}},
                     "usage: bench_media [--file FILE] [--seconds S] [--rounds N] [--cpus 0,1]");
    return f;
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Spread {
    double mean = 0, p95 = 0, largest = 0;
};

Spread SpreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / static_cast<double>(v.size());
    s.p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
    s.largest = v.back();
    return s;
}

// The app's side: unit 5's chapter 2 is the bench file; the data manager is
// kept as the start scene leaves it; "Media" opens as the unit screen opens it.
int Play(const Flags& f) {
    const std::string dataDir =
        (fs::temp_directory_path() / ("bench-media-" + std::to_string(getpid()))).string();
    bench::PlaceChapterFile(dataDir, f.file);
    app::RegisterAppComponents();
    engine::RegisterUiComponents();
    engine::RegisterAnimationComponents();
    int status = 0;
    {
        auto e = bench::MakeOffscreenEngine(dataDir);
        bench::KeepDataManagerOnChapter(*e);
        if (!e->scenes().LoadSceneNow("Media")) {
            std::cerr << "bench_media: the scene \"Media\" did not load\n";
            return 1;
        }
        auto* screen = e->scenes().FindFirstWithComponent<app::InitMedia>();
        engine::VideoPlayer* vp = screen->MPC->PlayerComponent();
        bool ended = false;
        screen->MPC->loopPointReached.Add([&](engine::VideoPlayer*) { ended = true; });

        std::vector<double> wall, cpu;
        double maxDrift = 0;
        auto& renderer = e->Require<engine::Renderer>();
        const uint64_t presents0 = renderer.presentCount();
        const auto start = SteadyClock::now();
        auto next = start;
        while (!ended && vp->time() < f.seconds) {
            // The bars stay shown: their hiding delay never runs out (a tap
            // would bring them back with half a second of tweens, drawn at
            // every frame, which is not what this counts).
            screen->StopRoutine("Delay");
            const double c0 = ThreadCpuSeconds();
            const auto w0 = SteadyClock::now();
            e->RunFrame();
            wall.push_back(std::chrono::duration<double>(SteadyClock::now() - w0).count());
            cpu.push_back(ThreadCpuSeconds() - c0);
            if (vp->presentedFrames() > 0)
                maxDrift = std::max(maxDrift, std::fabs(vp->avDrift()));
            next += std::chrono::microseconds(16667);
            const auto now = SteadyClock::now();
            if (next > now)
                std::this_thread::sleep_until(next);
            else
                next = now;
        }
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        const Spread w = SpreadOf(wall), c = SpreadOf(cpu);
        std::printf(
            "played %.2f s in %.2f s: frames %llu dropped %llu drift %.1f ms; main thread per "
            "frame over %zu frames: wall mean %.2f p95 %.2f max %.2f ms, CPU mean %.2f p95 %.2f "
            "max %.2f ms; presents %.1f a second\n",
            vp->time(), seconds, static_cast<unsigned long long>(vp->presentedFrames()),
            static_cast<unsigned long long>(vp->droppedFrames()), maxDrift * 1000, wall.size(),
            w.mean * 1e3, w.p95 * 1e3, w.largest * 1e3, c.mean * 1e3, c.p95 * 1e3, c.largest * 1e3,
            double(renderer.presentCount() - presents0) / seconds);
        std::fflush(stdout);
        if (vp->presentedFrames() == 0)
            status = 1;
    }
    fs::remove_all(dataDir);
    return status;
}

// The first number the pattern's first group matches in the text; -1 when none.
double Number(const std::string& text, const std::string& pattern) {
    const std::vector<double> found = bench::NumbersAfter(text, pattern);
    return found.empty() ? -1 : found.front();
}

struct Result {
    double cpu = 0;
    double dropped = -1, driftMs = -1, wallMean = -1, wallP95 = -1, wallMax = -1, cpuMean = -1;
    double presents = -1;  // a second
};

}  // namespace

int main(int argc, char** argv) {
    const Flags f = ParseFlags(argc, argv);
    bench::RequireBenchVideo(f.file);
    if (f.play)
        return Play(f);

    std::string cpus;
    for (int c : f.cpus) {
        if (!cpus.empty())
            cpus += ",";
        cpus += std::to_string(c);
    }
    std::printf("%s, %.0f s, pinned to cores %s, %d rounds\n", f.file.c_str(), f.seconds,
                cpus.c_str(), f.rounds);
    const std::string out =
        (fs::temp_directory_path() / ("bench-media-" + std::to_string(getpid()) + ".txt")).string();
    const std::string seconds = std::to_string(f.seconds);
    std::vector<Result> ours, peers;
    for (int round = 1; round <= f.rounds; ++round) {
        bench::ChildOptions o;
        o.cpus = f.cpus;
        o.outputFile = out;
        o.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/dev/null"}};
        fs::remove(out);
        bench::Child app({argv[0], "--play", f.file, "--seconds", seconds}, o);
        const bench::ChildRun a = app.Wait();
        const std::string text = bench::ReadFile(out);
        Result r;
        r.cpu = a.cpuSeconds;
        r.dropped = Number(text, R"(dropped (\d+))");
        r.driftMs = Number(text, R"(drift ([0-9.]+) ms)");
        r.wallMean = Number(text, R"(wall mean ([0-9.]+))");
        r.wallP95 = Number(text, R"(wall mean [0-9.]+ p95 ([0-9.]+))");
        r.wallMax = Number(text, R"(wall mean [0-9.]+ p95 [0-9.]+ max ([0-9.]+))");
        r.cpuMean = Number(text, R"(CPU mean ([0-9.]+))");
        r.presents = Number(text, R"(presents ([0-9.]+) a second)");
        if (a.exitCode != 0)
            std::cerr << "the app's side ended with status " << a.status << ": " << text << "\n";
        // SDL's file device announces itself; the report is the line that says what played.
        std::smatch line;
        const bool said = std::regex_search(text, line, std::regex("played[^\n]*"));
        std::printf("round %d app   : %.2f s CPU; %s\n", round, r.cpu,
                    said ? line[0].str().c_str() : "(no report)");
        ours.push_back(r);

        bench::ChildOptions po;
        po.cpus = f.cpus;
        bench::Child peer({"ffmpeg", "-nostdin", "-v", "error", "-re", "-t", seconds, "-i", f.file,
                           "-f", "null", "-"},
                          po);
        const bench::ChildRun p = peer.Wait();
        std::printf("round %d ffmpeg: %.2f s CPU\n", round, p.cpuSeconds);
        Result pr;
        pr.cpu = p.cpuSeconds;
        peers.push_back(pr);
    }
    fs::remove(out);
    auto median = [](const std::vector<Result>& rs, double Result::*field) {
        std::vector<double> v;
        for (const Result& r : rs)
            v.push_back(r.*field);
        return bench::Median(v);
    };
    const double app = median(ours, &Result::cpu), peer = median(peers, &Result::cpu);
    const double dropped = median(ours, &Result::dropped), drift = median(ours, &Result::driftMs);
    const double p95 = median(ours, &Result::wallP95), mean = median(ours, &Result::wallMean);
    std::printf(
        "median: app %.2f s CPU, ffmpeg %.2f s CPU, ratio %.2f; dropped %.0f; largest drift "
        "%.1f ms; main thread per frame: wall mean %.2f ms, p95 %.2f ms, max %.2f ms, CPU mean "
        "%.2f ms\n",
        app, peer, peer > 0 ? app / peer : 0.0, dropped, drift, mean, p95,
        median(ours, &Result::wallMax), median(ours, &Result::cpuMean));
    const double presents = median(ours, &Result::presents);
    std::printf("presents: %.1f a second for a 30 fps chapter, bars shown (ffmpeg presents none)\n",
                presents);
    std::printf(
        "goals: no dropped frame: %s; drift < 40 ms: %s; main thread < 4 ms a frame: %s; presents "
        "at most 31 a second: %s\n",
        dropped == 0 ? "met" : "missed", drift >= 0 && drift < 40 ? "met" : "missed",
        mean >= 0 && mean < 4 ? "met" : "missed",
        presents >= 0 && presents <= 31 ? "met" : "missed");
    return 0;
}
