// How soon the app shows its intro video after it is started, against
// ffplay showing the same file: from the exec of each program to its first
// video picture, median of N alternated rounds. Each program draws in a
// window on an X server of its own (Xvfb), the program and its server
// pinned to the same two cores; the local content service (which the app
// asks for its version and unit list at start) and this bench run on
// another core.
//   the app  online against the content service, its data folder already
//            holding the intro's copy (as on every start after the first);
//            the time of its log line "first video picture presented",
//            written once that picture has been presented
//   ffplay   the same file, its window as large as the app's; ffplay keeps
//            its window unmapped until it shows the first picture, so the
//            window's map notice on its X server is the moment (a little
//            before the picture is presented, in ffplay's favour)
// Also printed: the app started on the main screen (--scene Main), from the
// exec to its first present, and the first start on an empty data folder
// (the intro copied first), one round each.
// Goal: the app's median at most ffplay's (ratio <= 1).
//
//   bench_start_intro [--app BINARY] [--file VIDEO] [--rounds N] [--cpus 2,3]
//                     [--service-cpu 4] [--renderer software|opengl|default]

#include <X11/Xlib.h>
#include <poll.h>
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
#ifndef POMLARO_CONTENT_SERVER
#define POMLARO_CONTENT_SERVER ""
#endif
#ifndef POMLARO_CONTENT_ROOT
#define POMLARO_CONTENT_ROOT ""
#endif
#ifndef POMLARO_INTRO_VIDEO
#define POMLARO_INTRO_VIDEO ""
#endif

namespace {

namespace fs = std::filesystem;

struct Flags {
    std::string app = POMLARO_APP_BINARY;
    std::string file = POMLARO_INTRO_VIDEO;
    int rounds = 7;
    std::vector<int> cpus{2, 3};
    int serviceCpu = 4;
    std::string renderer = "software";
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(
        argc, argv,
        {{"--app", [&](const std::string& v) { f.app = v; }},
         {"--file", [&](const std::string& v) { f.file = v; }},
         {"--rounds", [&](const std::string& v) { f.rounds = bench::Rounds(v); }},
         {"--cpus", [&](const std::string& v) { f.cpus = bench::ParseCpus(v); }},
         {"--service-cpu", [&](const std::string& v) { f.serviceCpu = std::stoi(v); }},
         {"--renderer", [&](const std::string& v) { f.renderer = v; }}},
        "usage: bench_start_intro [--app BINARY] [--file VIDEO] [--rounds N] [--cpus 2,3] "
        "[--service-cpu 4] [--renderer software|opengl|default]");
    return f;
}

double NowMillis() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// Milliseconds since the epoch of the first log line containing `text`.
std::optional<double> LoggedAt(const std::string& log, const std::string& text) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) != std::string::npos)
            return bench::LogLineMillis(line);
    }
    return std::nullopt;
}

// Waits until the log holds `text` (or the child ended, or 30 s passed).
std::optional<double> WaitForLine(bench::Child& child, const std::string& log,
                                  const std::string& text) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
        if (auto at = LoggedAt(bench::ReadFile(log), text))
            return at;
        if (!child.Running())
            return LoggedAt(bench::ReadFile(log), text);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

[[noreturn]] void Fail(const std::string& what, const std::string& log) {
    std::cerr << what << (log.empty() ? "" : "; the log: " + log) << "\n";
    std::exit(1);
}

// The content service on a free port, on its own core.
class ContentService {
  public:
    ContentService(const std::string& dir, int cpu) {
        const std::string out = dir + "/content-server.log";
        bench::ChildOptions o;
        o.cpus = {cpu};
        o.outputFile = out;
        server_ = std::make_unique<bench::Child>(
            std::vector<std::string>{POMLARO_CONTENT_SERVER, "--root", POMLARO_CONTENT_ROOT,
                                     "--port", "0"},
            o);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            const auto ports = bench::NumbersAfter(bench::ReadFile(out), "port ([0-9]+)");
            if (!ports.empty()) {
                url_ = "http://127.0.0.1:" + std::to_string(static_cast<int>(ports.front()));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Fail("the content server did not report its port", out);
    }
    const std::string& url() const { return url_; }

  private:
    std::unique_ptr<bench::Child> server_;
    std::string url_;
};

struct AppRun {
    std::string dataDir;
    std::vector<std::string> extra;
    std::string line;  // the log line that ends the measure
};

// Exec to the log line, in ms.
double TimeApp(const Flags& f, const bench::XServer& x, const ContentService& service,
               const AppRun& run, const std::string& log) {
    fs::remove(log);
    bench::ChildOptions o;
    o.env = bench::WindowEnv(x.display(), f.renderer);
    o.cpus = f.cpus;
    std::vector<std::string> args{f.app,        "--online",  "--service-host", service.url(),
                                  "--data-dir", run.dataDir, "--log",          log,
                                  "--screen",   "1920x1080"};
    args.insert(args.end(), run.extra.begin(), run.extra.end());
    const double started = NowMillis();
    bench::Child app(args, o);
    const auto at = WaitForLine(app, log, run.line);
    app.Stop();
    if (!at)
        Fail("the app did not log \"" + run.line + "\"", log);
    return *at - started;
}

// Exec to the map notice of ffplay's window, in ms.
double TimeFfplay(const Flags& f, const bench::XServer& x) {
    Display* d = XOpenDisplay(x.display().c_str());
    if (!d)
        Fail("cannot open the display " + x.display(), "");
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    bench::ChildOptions o;
    o.env = bench::WindowEnv(x.display(), f.renderer);
    o.cpus = f.cpus;
    const double started = NowMillis();
    bench::Child player({"ffplay", "-hide_banner", "-loglevel", "error", "-x", "1920", "-y", "1080",
                         "-autoexit", f.file},
                        o);
    std::optional<double> mapped;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!mapped && std::chrono::steady_clock::now() < limit) {
        while (!mapped && XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify)
                mapped = NowMillis();
        }
        if (mapped)
            break;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 100);
    }
    player.Stop();
    XCloseDisplay(d);
    if (!mapped)
        Fail("ffplay's window was never mapped", "");
    return *mapped - started;
}

}  // namespace

int main(int argc, char** argv) {
    const Flags f = ParseFlags(argc, argv);
    if (f.app.empty() || !fs::exists(f.app))
        Fail("no app binary: pass --app", "");
    if (f.file.empty() || !fs::exists(f.file))
        Fail("no intro video: pass --file", "");
    bench::PinSelf({f.serviceCpu});
    const std::string dir =
        (fs::temp_directory_path() / ("bench-start-intro-" + std::to_string(getpid()))).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    ContentService service(dir, f.serviceCpu);
    bench::XServer appX(1920, 1080, f.cpus);
    bench::XServer playerX(1920, 1080, f.cpus);
    std::string cpus;
    for (int c : f.cpus)
        cpus += (cpus.empty() ? "" : ",") + std::to_string(c);
    std::printf(
        "exec to the first video picture: the app (display %s) against ffplay (display %s), "
        "both on cores %s, 1920x1080, SDL renderer %s, %d rounds; the service on core %d\n",
        appX.display().c_str(), playerX.display().c_str(), cpus.c_str(), f.renderer.c_str(),
        f.rounds, f.serviceCpu);

    const std::string log = dir + "/app.log";
    const AppRun intro{dir + "/data", {}, "first video picture presented"};
    // The first start copies the intro; every round after finds it in place.
    const double firstStart = TimeApp(f, appX, service, intro, log);
    const AppRun main{dir + "/data-main", {"--scene", "Main"}, "first picture presented"};
    std::vector<double> app, player, mainScreen;
    for (int r = 0; r < f.rounds; ++r) {
        // Alternated, so that a slower spell of the machine falls on both.
        const bool appFirst = r % 2 == 0;
        if (!appFirst)
            player.push_back(TimeFfplay(f, playerX));
        app.push_back(TimeApp(f, appX, service, intro, log));
        if (appFirst)
            player.push_back(TimeFfplay(f, playerX));
        mainScreen.push_back(TimeApp(f, appX, service, main, log));
        std::printf("round %d: app %.0f ms, ffplay %.0f ms, app on the main screen %.0f ms\n",
                    r + 1, app.back(), player.back(), mainScreen.back());
    }
    const double ratio = bench::Median(app) / bench::Median(player);
    std::printf("first start (the intro copied first): %.0f ms\n", firstStart);
    std::printf("app started on the main screen, exec to its first present: %.0f ms\n",
                bench::Median(mainScreen));
    std::printf(
        "exec to the intro's first picture: app %.0f ms, ffplay %.0f ms; ratio %.2f "
        "(goal <= 1.0: %s)\n",
        bench::Median(app), bench::Median(player), ratio, ratio <= 1.0 ? "met" : "missed");
    fs::remove_all(dir);
    return 0;
}
