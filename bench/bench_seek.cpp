// Seeks on an open player, with the engine paced at 60 frames per second
// as the app runs, against FFmpeg's libraries doing the same in a small
// program of ours (bench_seek_peer: open once, avformat_seek_file to the key
// frame, decode to the target), in the same run, median of N seeks each:
//   exact    a paused player seeks to a point 3.5 s after a key frame (key
//            frames 8 s apart) until the picture there is shown; also a new
//            player opened and sent there, which a seek on an open player
//            must not exceed. Goal: ours <= 1.1 x the peer.
//   previews key-frame previews while the seek slider is held and dragged
//            across the video at 60 frames per second (MoviePlayerCtrl's
//            ShowSeekPreview each frame), against the peer's key-frame seeks
//            per second. Goal: at least 10 a second.
//
//   bench_seek [--file FILE] [--rounds N]
//
// The default file is made by `cmake --build BUILD --target bench_video_media`.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "app/video/MoviePlayerCtrl.h"
#include "engine/core/Engine.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"
#include "engine/ui/RawImage.h"
#include "engine/video/Decoder.h"
#include "engine/video/VideoPlayer.h"
#include "engine/video/VideoService.h"

#ifndef BENCH_SEEK_FILE
#define BENCH_SEEK_FILE ""
#endif
#ifndef BENCH_SEEK_PEER
#define BENCH_SEEK_PEER ""
#endif

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Flags {
    std::string file = BENCH_SEEK_FILE;
    int rounds = 10;
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(argc, argv,
                     {{"--file", [&](const std::string& v) { f.file = v; }},
                      {"--rounds", [&](const std::string& v) { f.rounds = bench::Rounds(v); }}},
                     "usage: bench_seek [--file FILE] [--rounds N]");
    return f;
}

// The engine as the app has it for a video screen, on the real clock, its
// frames paced to 60 a second as the app's window paces them.
std::unique_ptr<engine::Engine> MakeEngine(bool paced) {
    engine::EngineConfig config;
    config.clock = engine::ClockMode::Real;
    auto e = std::make_unique<engine::Engine>(config);
    e->AddService(std::make_unique<engine::Screen>(1920, 1080));
    e->AddService(std::make_unique<engine::System>(engine::UrlOpening::RecordOnly));
    e->AddService(std::make_unique<engine::VideoService>());
    if (!paced)
        return e;
    e->SetFramePacer([next = SteadyClock::now()]() mutable {
        next += std::chrono::microseconds(16667);
        const auto now = SteadyClock::now();
        if (next > now) {
            std::this_thread::sleep_until(next);
        } else {
            next = now;
        }
    });
    return e;
}

struct Movie {
    explicit Movie(bool paced = true) : engine(MakeEngine(paced)) {}
    std::unique_ptr<engine::Engine> engine;
    app::MoviePlayerCtrl* ctrl = nullptr;
    engine::VideoPlayer* player = nullptr;
    bool shown = false;
    bool sought = false;
    SteadyClock::time_point soughtAt;  // when seekCompleted came, inside the frame that shows it

    void Frame() { engine->Run(1); }

    // Opens `file` and waits for its first picture; seconds it took.
    double Open(const std::string& file) {
        engine::SceneObject* o = engine->scenes().CreateObject("Movie");
        o->SetActive(false);
        auto* image = o->AddComponent<engine::RawImage>();
        ctrl = o->AddComponent<app::MoviePlayerCtrl>();
        ctrl->SetVideoImage(image);
        o->SetActive(true);
        player = o->FindComponent<engine::VideoPlayer>();
        ctrl->firstFrameReady.Add([this](engine::VideoPlayer*) { shown = true; });
        ctrl->seekCompleted.Add([this](engine::VideoPlayer*) {
            sought = true;
            soughtAt = SteadyClock::now();
        });
        const auto t0 = SteadyClock::now();
        ctrl->LoadVideo(file);
        while (!shown)
            Frame();
        const double s = std::chrono::duration<double>(SteadyClock::now() - t0).count();
        ctrl->PauseVideo();
        Frame();
        return s;
    }

    // Seeks the paused player; seconds until the picture at the target is shown.
    double Seek(double target, double& shownAt) {
        sought = false;
        const auto t0 = SteadyClock::now();
        ctrl->SetContinueTime(static_cast<float>(target));
        while (!sought)
            Frame();
        shownAt = player->shownPts();
        // Up to the frame that shows the picture, not the pacing after it.
        return std::chrono::duration<double>(soughtAt - t0).count();
    }
};

std::vector<double> RunPeer(const std::vector<std::string>& args, const std::string& pattern) {
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("bench-seek-peer-" + std::to_string(getpid()) + ".txt"))
                                .string();
    std::filesystem::remove(out);
    bench::ChildOptions o;
    o.outputFile = out;
    bench::Child peer(args, o);
    if (peer.Wait().exitCode != 0) {
        std::cerr << "the peer failed: " << bench::ReadFile(out) << "\n";
        std::exit(1);
    }
    const std::vector<double> v = bench::NumbersAfter(bench::ReadFile(out), pattern);
    std::filesystem::remove(out);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    const Flags f = ParseFlags(argc, argv);
    bench::RequireBenchVideo(f.file);
    const int threads = engine::video::DecoderThreadCount(engine::video::DecoderThreads::Capped);
    const std::vector<double> targets{3.5, 11.5, 19.5};
    std::printf("%s (key frames 8 s apart), decoder threads %d for both, %d seeks each\n",
                f.file.c_str(), threads, f.rounds);

    // Two blocks of seeks, ours then the peer's; at least one seek each.
    const int perBlock = std::max(1, f.rounds / 2);
    std::vector<double> firsts, opens, ours, peer;
    for (int block = 0; block < 2; ++block) {
        {
            // A new player opened and sent to the target.
            Movie fresh;
            double at = 0;
            const double open = fresh.Open(f.file);
            opens.push_back(open + fresh.Seek(targets[0], at));
        }
        Movie movie;
        movie.Open(f.file);
        for (int r = 0; r < perBlock; ++r) {
            const double target = targets[size_t(r) % targets.size()];
            double at = 0;
            ours.push_back(movie.Seek(target, at));
            if (std::fabs(at - target) > 0.02)
                std::printf("seek to %.2f showed the picture at %.3f\n", target, at);
        }
        std::vector<std::string> args{BENCH_SEEK_PEER, "exact", f.file, std::to_string(threads),
                                      std::to_string(perBlock)};
        for (double t : targets)
            args.push_back(std::to_string(t));
        for (double ms : RunPeer(args, R"( ([0-9.]+) ms)"))
            peer.push_back(ms / 1000);
    }
    // Previews while the slider is held: paused at the start, the slider
    // drawn across the whole video in 3 s, one value a frame.
    double oursRate = 0;
    {
        Movie movie;
        movie.Open(f.file);
        const uint64_t before = movie.player->previewsShown();
        const int frames = 180;
        const auto t0 = SteadyClock::now();
        for (int i = 0; i < frames; ++i) {
            movie.ctrl->ShowSeekPreview(static_cast<float>(i + 1) / frames);
            movie.Frame();
        }
        const double s = std::chrono::duration<double>(SteadyClock::now() - t0).count();
        oursRate = static_cast<double>(movie.player->previewsShown() - before) / s;
    }
    const std::vector<double> peerRate = RunPeer(
        {BENCH_SEEK_PEER, "preview", f.file, std::to_string(threads), "30"}, R"(: ([0-9.]+) per)");
    const double theirsRate = peerRate.empty() ? 0 : peerRate.front();

    for (int r = 0; r < 5; ++r) {
        // Frames back to back, as bench_video times it: the player's own cost.
        Movie fresh(false);
        firsts.push_back(fresh.Open(f.file));
    }
    const std::vector<double> peerFirst = RunPeer(
        {BENCH_SEEK_PEER, "first", f.file, std::to_string(threads), "5"}, R"(first ([0-9.]+) ms)");
    const double seek = bench::Median(ours);
    const double open = bench::Median(opens);
    const double theirs = bench::Median(peer);
    std::printf(
        "exact seek paced at 60 fps: ours %.1f ms, peer %.1f ms, ratio %.2f (goal <= 1.1: "
        "%s); a new player opened and sent there %.1f ms (seek <= that: %s)\n",
        seek * 1000, theirs * 1000, seek / theirs, seek / theirs <= 1.1 ? "met" : "missed",
        open * 1000, seek <= open ? "met" : "missed");
    const double first = bench::Median(firsts);
    const double theirsFirst = bench::Median(peerFirst) / 1000;
    std::printf(
        "first picture, timed inside the process: ours (LoadVideo to firstFrameReady, "
        "frames back to back) %.1f ms, the peer's open and first decode %.1f ms, ratio %.2f\n",
        first * 1000, theirsFirst * 1000, theirsFirst > 0 ? first / theirsFirst : 0.0);
    std::printf(
        "previews while dragging at 60 fps: ours %.1f a second, the peer's key-frame "
        "seeks %.1f a second, ratio %.2f; goal >= 10 a second: %s\n",
        oursRate, theirsRate, theirsRate > 0 ? oursRate / theirsRate : 0.0,
        oursRate >= 10 ? "met" : "missed");
    return 0;
}
