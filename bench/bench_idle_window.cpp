// What the app costs while nobody touches it: the main screen in a window on
// a virtual X display, against ffplay showing a still picture of the same
// size in a window on the same display, in the same run, alternating the
// two, median of N rounds. Each round lets the program settle, then counts
// its CPU time (and the X server's) over S seconds.
// Goal: the app idle costs at most what ffplay's still picture costs.
//
//   bench_idle_window [--app BINARY] [--rounds N] [--seconds S] [--renderer
//   software|opengl|default]
//
// The app runs offline in a fresh data folder; the A key (typed with
// xdotool) skips its intro, and its log tells when the main screen is loaded.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

#ifndef POMLARO_APP_BINARY
#define POMLARO_APP_BINARY ""
#endif

namespace {

struct Flags {
    std::string app = POMLARO_APP_BINARY;
    int rounds = 3;
    double seconds = 10;
    std::string renderer = "software";
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(argc, argv,
                     {{"--app", [&](const std::string& v) { f.app = v; }},
                      {"--rounds", [&](const std::string& v) { f.rounds = bench::Rounds(v); }},
                      {"--seconds", [&](const std::string& v) { f.seconds = std::stod(v); }},
                      {"--renderer", [&](const std::string& v) { f.renderer = v; }}},
                     "usage: bench_idle_window [--app BINARY] [--rounds N] [--seconds S] "
                     "[--renderer software|opengl|default]");
    return f;
}

struct Idle {
    double cpu = 0;     // the program's CPU seconds per second
    double server = 0;  // the X server's
};

// Measures a running program once it is ready.
Idle Measure(bench::Child& child, const bench::XServer& x, double seconds) {
    const double c0 = child.CpuSeconds();
    const double x0 = x.CpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    Idle idle;
    idle.cpu = (child.CpuSeconds() - c0) / seconds;
    idle.server = (x.CpuSeconds() - x0) / seconds;
    return idle;
}

Idle RunApp(const Flags& f, const bench::XServer& x, int round) {
    const std::string dir =
        (std::filesystem::temp_directory_path() /
         ("bench-idle-" + std::to_string(getpid()) + "-" + std::to_string(round)))
            .string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string log = dir + "/app.log";
    bench::ChildOptions o;
    o.env = bench::WindowEnv(x.display(), f.renderer);
    bench::Child app({f.app, "--offline", "--data-dir", dir, "--log", log, "--screen", "1920x1080"},
                     o);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto nextKey = std::chrono::steady_clock::now();
    while (bench::ReadFile(log).find("Loaded scene \"Main\"") == std::string::npos) {
        if (!app.Running() || std::chrono::steady_clock::now() > limit) {
            std::cerr << "the app did not reach the main screen; its log: " << log << "\n";
            std::exit(1);
        }
        // The A key skips the intro, as a tour does; xdotool types it into
        // the window under the pointer.
        if (bench::ReadFile(log).find("Loaded scene \"Intro\"") != std::string::npos &&
            std::chrono::steady_clock::now() >= nextKey) {
            bench::ChildOptions k;
            k.env = {{"DISPLAY", x.display()}};
            bench::Child({"xdotool", "mousemove", "960", "540", "key", "a"}, k).Wait();
            nextKey = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Idle idle = Measure(app, x, f.seconds);
    app.Stop();
    std::filesystem::remove_all(dir);
    return idle;
}

Idle RunFfplay(const Flags& f, const bench::XServer& x, const std::string& still) {
    bench::ChildOptions o;
    o.env = bench::WindowEnv(x.display(), f.renderer);
    bench::Child player({"ffplay", "-loglevel", "quiet", "-an", still}, o);
    // ffplay has decoded and shown the one picture long before this.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Idle idle = Measure(player, x, f.seconds);
    player.Stop();
    return idle;
}

}  // namespace

int main(int argc, char** argv) {
    const Flags f = ParseFlags(argc, argv);
    if (f.app.empty() || !std::filesystem::exists(f.app)) {
        std::cerr << "no app binary: pass --app\n";
        return 2;
    }
    const std::string still = (std::filesystem::temp_directory_path() /
                               ("bench-idle-still-" + std::to_string(getpid()) + ".png"))
                                  .string();
    if (bench::RunChild({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=1920x1080", "-frames:v", "1", still},
                        bench::ChildOutput::Discard)
            .exitCode != 0) {
        std::cerr << "ffmpeg could not make the still picture\n";
        return 1;
    }
    bench::XServer x(1920, 1080, {});
    std::printf("display %s, 1920x1080 window, SDL renderer %s, %.0f s per round, %d rounds\n",
                x.display().c_str(), f.renderer.c_str(), f.seconds, f.rounds);
    std::vector<double> app, appX, peer, peerX;
    for (int r = 0; r < f.rounds; ++r) {
        const Idle a = RunApp(f, x, r);
        const Idle p = RunFfplay(f, x, still);
        app.push_back(a.cpu);
        appX.push_back(a.server);
        peer.push_back(p.cpu);
        peerX.push_back(p.server);
        std::printf(
            "round %d: app %.2f %% of a core (X server %.2f %%), ffplay %.2f %% (X %.2f %%)\n",
            r + 1, a.cpu * 100, a.server * 100, p.cpu * 100, p.server * 100);
    }
    std::filesystem::remove(still);
    const double ours = bench::Median(app);
    const double theirs = bench::Median(peer);
    std::printf(
        "idle main screen: app %.2f %% of one core (X server %.2f %%), ffplay with a still picture "
        "%.2f %% (X server %.2f %%); ratio app/ffplay %.2f; goal app at most ffplay: %s\n",
        ours * 100, bench::Median(appX) * 100, theirs * 100, bench::Median(peerX) * 100,
        theirs > 0 ? ours / theirs : 0.0, ours <= theirs ? "met" : "missed");
    return 0;
}
