// How soon a person sees the app and how soon it is gone: the app in a
// window on a virtual X display, started offline on a fresh data folder,
// driven by a script to the main screen, where the quit popup's "네" ends it.
// Per round it reads from the app's log the time from the window's making to
// its first picture (the window stays unmapped until then, so no black
// window is ever shown), and measures from the quit answer's log line to the
// moment the process has ended. Median of N rounds.
// Goals: the first picture within 100 ms of the window; the end within
// 300 ms of the answer.
//
//   bench_window_start_quit [--app BINARY] [--rounds N] [--renderer software|opengl|default]

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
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
    int rounds = 5;
    std::string renderer = "software";
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(argc, argv,
                     {{"--app", [&](const std::string& v) { f.app = v; }},
                      {"--rounds", [&](const std::string& v) { f.rounds = bench::Rounds(v); }},
                      {"--renderer", [&](const std::string& v) { f.renderer = v; }}},
                     "usage: bench_window_start_quit [--app BINARY] [--rounds N] "
                     "[--renderer software|opengl|default]");
    return f;
}

constexpr const char* kScript = R"({"steps": [
  {"waitScene": "Intro", "timeout": 60},
  {"key": "A"},
  {"waitScene": "Main", "timeout": 60},
  {"wait": 1},
  {"key": "Escape"},
  {"waitActive": "DataManager/Popups/BackPopup", "timeout": 10},
  {"tap": "DataManager/Popups/BackPopup/YES"},
  {"expectEnd": true, "timeout": 30}
]})";

// Milliseconds since the epoch of a log line's time stamp
// ("2027-01-02T08:07:58.017+09:00 ..."), for the first line containing `text`.
std::optional<double> LoggedAt(const std::string& log, const std::string& text) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) == std::string::npos || line.size() < 29)
            continue;
        return bench::LogLineMillis(line);
    }
    return std::nullopt;
}

double NowMillis() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

struct Round {
    double toFirstPicture = 0;  // ms from the window's making to its first picture
    double toEnd = 0;           // ms from the quit answer to the process's end
};

Round RunOnce(const Flags& f, const bench::XServer& x, int round) {
    const std::string dir =
        (std::filesystem::temp_directory_path() /
         ("bench-start-quit-" + std::to_string(getpid()) + "-" + std::to_string(round)))
            .string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string script = dir + "/quit.json";
    std::ofstream(script) << kScript;
    const std::string log = dir + "/app.log";
    bench::ChildOptions o;
    o.env = bench::WindowEnv(x.display(), f.renderer);
    bench::Child app({f.app, "--offline", "--data-dir", dir + "/data", "--log", log, "--screen",
                      "1920x1080", "--script", script},
                     o);
    const bench::ChildRun run = app.Wait();
    const double ended = NowMillis();
    const std::string text = bench::ReadFile(log);
    const auto made = LoggedAt(text, "window made");
    const auto first = LoggedAt(text, "first picture presented");
    const auto quit = LoggedAt(text, "Quit requested");
    if (run.exitCode != 0 || !made || !first || !quit) {
        std::cerr << "round " << round + 1 << ": the app did not run its script to the end (exit "
                  << run.exitCode << "); its log: " << log << "\n";
        std::exit(1);
    }
    std::filesystem::remove_all(dir);
    return {*first - *made, ended - *quit};
}

}  // namespace

int main(int argc, char** argv) {
    const Flags f = ParseFlags(argc, argv);
    if (f.app.empty() || !std::filesystem::exists(f.app)) {
        std::cerr << "no app binary: pass --app\n";
        return 2;
    }
    bench::XServer x(1920, 1080, {});
    std::printf("display %s, 1920x1080 window, SDL renderer %s, %d rounds\n", x.display().c_str(),
                f.renderer.c_str(), f.rounds);
    std::vector<double> first, end;
    for (int r = 0; r < f.rounds; ++r) {
        const Round round = RunOnce(f, x, r);
        first.push_back(round.toFirstPicture);
        end.push_back(round.toEnd);
        std::printf("round %d: window to first picture %.0f ms, quit answer to the end %.0f ms\n",
                    r + 1, round.toFirstPicture, round.toEnd);
    }
    const double firstMedian = bench::Median(first);
    const double endMedian = bench::Median(end);
    std::printf(
        "window made to first picture: %.0f ms (unmapped until then: no black window shown); "
        "goal < 100 ms: %s\n",
        firstMedian, firstMedian < 100 ? "met" : "missed");
    std::printf("quit answer to the process's end: %.0f ms; goal < 300 ms: %s\n", endMedian,
                endMedian < 300 ? "met" : "missed");
    return 0;
}
