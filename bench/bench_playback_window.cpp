// Real-time playback in a window on a virtual X display, against ffplay
// through the same SDL output path and mpv through its X11 output, on the
// same file at the same window size, in the same run, alternating, median
// of N rounds. Each player has an X server (Xvfb) of its own, and the player
// and its X server are pinned to the same two cores; sound goes to a
// real-time device (SDL's file device into /dev/null for the app and ffplay,
// mpv's null output), paced as a sound card is.
//
// The app's side is the chapter screen as the app builds it: the app's own
// runtime, started offline on a data folder that holds a unit (the sample
// content's unit 5, with the 1080p30 file as its chapter 2), taken from the
// intro to the main screen, the unit screen and the chapter by key and taps,
// as a person does. Two stretches of S seconds are measured once the chapter
// plays: with the control bars shown (their hiding delay held off) and
// hidden (after a tap on the picture). With `--screen player` the app's side
// is a bare raw image and the movie player control instead.
//
// Reports per stretch presents a second, the CPU of the player and of its X
// server (from /proc/PID/stat, as a share of one core), frames dropped and
// the largest audio/video drift; the peers are measured over S seconds
// after they settled. Goals: at most one present per new video frame (the
// frame rate plus one a second), the app and its X server at most 0.8 of
// ffplay and its X server, no frame dropped, drift within 40 ms.
//
//   bench_playback_window [--file FILE] [--rounds N] [--seconds S] [--cpus 2,3]
//                         [--renderer software|opengl|default] [--screen chapter|player]
//
// The default file is made by `cmake --build BUILD --target bench_video_media`.
// `--play-chapter DIR` and `--play FILE` are the app's side, run as a child.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "StartRuntime.h"
#include "app/AppComponents.h"
#include "app/AppOptions.h"
#include "app/AppSettings.h"
#include "app/Permission/Scripts/RequestPermission.h"
#include "app/Script/InitMedia.h"
#include "app/video/MoviePlayerCtrl.h"
#include "engine/core/Engine.h"
#include "engine/platform/Input.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/LayoutBox.h"
#include "engine/ui/PressableControl.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/UiSystem.h"
#include "engine/video/VideoPlayer.h"

#ifndef BENCH_VIDEO_LONG_FILE
#define BENCH_VIDEO_LONG_FILE ""
#endif
#ifndef POMLARO_CONTENT_DIR
#define POMLARO_CONTENT_DIR ""
#endif

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

enum class AppScreen { Chapter, Player };

struct Flags {
    std::string file = BENCH_VIDEO_LONG_FILE;
    int rounds = 3;
    double seconds = 20;  // each measured stretch
    std::vector<int> cpus{2, 3};
    std::string renderer = "software";
    AppScreen screen = AppScreen::Chapter;
    // The app's side, as a child.
    std::string playChapter;  // the prepared data folder
    bool playBare = false;
    pid_t xPid = 0;
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(
        argc, argv,
        {{"--file", [&](const std::string& v) { f.file = v; }},
         {"--play",
          [&](const std::string& v) {
              f.file = v;
              f.playBare = true;
          }},
         {"--play-chapter", [&](const std::string& v) { f.playChapter = v; }},
         {"--x-pid", [&](const std::string& v) { f.xPid = static_cast<pid_t>(std::stoi(v)); }},
         {"--rounds", [&](const std::string& v) { f.rounds = bench::Rounds(v); }},
         {"--seconds", [&](const std::string& v) { f.seconds = std::stod(v); }},
         {"--cpus", [&](const std::string& v) { f.cpus = bench::ParseCpus(v); }},
         {"--renderer", [&](const std::string& v) { f.renderer = v; }},
         {"--screen",
          [&](const std::string& v) {
              if (v != "chapter" && v != "player") {
                  std::cerr << "--screen takes chapter or player\n";
                  std::exit(2);
              }
              f.screen = v == "chapter" ? AppScreen::Chapter : AppScreen::Player;
          }}},
        "usage: bench_playback_window [--file FILE] [--rounds N] [--seconds S] [--cpus 2,3] "
        "[--renderer software|opengl|default] [--screen chapter|player]");
    return f;
}

double OwnCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One measured stretch of the app's side, printed as a line the bench reads.
class Stretch {
  public:
    Stretch(std::string name, pid_t xPid) : name_(std::move(name)), xPid_(xPid) {}

    void Begin(const engine::Renderer& renderer, const engine::VideoPlayer& vp) {
        start_ = SteadyClock::now();
        cpu_ = OwnCpuSeconds();
        x_ = bench::ProcessCpuSeconds(xPid_);
        presents_ = renderer.presentCount();
        pictures_ = vp.presentedFrames();
        dropped_ = vp.droppedFrames();
        drift_ = 0;
    }
    void Sample(const engine::VideoPlayer& vp) {
        drift_ = std::max(drift_, std::fabs(vp.avDrift()));
    }
    double Elapsed() const {
        return std::chrono::duration<double>(SteadyClock::now() - start_).count();
    }
    void End(const engine::Renderer& renderer, const engine::VideoPlayer& vp) const {
        const double s = Elapsed();
        std::printf(
            "stretch %s: %.3f s, presents %.2f a second, pictures %.2f a second, app CPU %.4f, X "
            "CPU %.4f, dropped %llu, drift %.1f ms\n",
            name_.c_str(), s, double(renderer.presentCount() - presents_) / s,
            double(vp.presentedFrames() - pictures_) / s, (OwnCpuSeconds() - cpu_) / s,
            (bench::ProcessCpuSeconds(xPid_) - x_) / s,
            static_cast<unsigned long long>(vp.droppedFrames() - dropped_), drift_ * 1000);
        std::fflush(stdout);
    }

  private:
    std::string name_;
    pid_t xPid_;
    SteadyClock::time_point start_;
    double cpu_ = 0, x_ = 0;
    uint64_t presents_ = 0, pictures_ = 0, dropped_ = 0;
    double drift_ = 0;
};

// Takes the running app to the chapter the way a person does (the A key
// skips the intro, taps on unit 5 and its chapter 2), then measures the
// playing chapter with the bars shown and, after a tap on the picture,
// hidden, and quits. While it navigates, frames are due, as under a script;
// while it measures, it asks for no frame of its own.
class ChapterRun : public engine::Service {
  public:
    enum class Stage { Intro, Main, Unit, Opening, SettleShown, Shown, Hiding, Hidden, Done };

    ChapterRun(double seconds, pid_t xPid)
        : seconds_(seconds),
          deadline_(SteadyClock::now() + std::chrono::seconds(120) +
                    std::chrono::duration_cast<SteadyClock::duration>(
                        std::chrono::duration<double>(2 * seconds))),
          shown_("bars-shown", xPid),
          hidden_("bars-hidden", xPid) {}

    bool succeeded() const { return stage_ == Stage::Done && failure_.empty(); }
    const std::string& failure() const { return failure_; }

    void EndFrame() override {
        engine::Engine& e = engine::Engine::Current();
        const auto now = SteadyClock::now();
        if (now > deadline_)
            return Fail("the chapter was not reached and measured in time (at stage " +
                        std::to_string(static_cast<int>(stage_)) + ")");
        if (upAt_) {
            e.Require<engine::Input>().QueuePointer(
                {engine::PointerPhase::Up, upAt_->x, upAt_->y, 0});
            upAt_.reset();
            return;
        }
        const std::string scene = e.scenes().ActiveScene().name();
        switch (stage_) {
            case Stage::Intro:
                if (scene == "Main") {
                    stage_ = Stage::Main;
                } else if (scene == "Intro" && now >= nextTry_) {
                    e.Require<engine::Input>().QueueKeyDown(engine::Key::A);
                    nextTry_ = now + std::chrono::milliseconds(500);
                }
                break;
            case Stage::Main:
                if (scene == "Unit")
                    stage_ = Stage::Unit;
                else if (scene == "Main" && now >= nextTry_)
                    TapWhenReady(e, "Canvas/Units/Unit_5");
                break;
            case Stage::Unit:
                if (scene == "Media")
                    stage_ = Stage::Opening;
                else if (scene == "Unit" && now >= nextTry_)
                    TapWhenReady(e, "Canvas/Chapters/Chapter_Button_2");
                break;
            case Stage::Opening:
                screen_ = e.scenes().FindFirstWithComponent<app::InitMedia>();
                player_ = screen_ && screen_->MPC ? screen_->MPC->PlayerComponent() : nullptr;
                if (player_ && player_->presentedFrames() > 0) {
                    stage_ = Stage::SettleShown;
                    since_ = now;
                }
                break;
            case Stage::SettleShown:
            case Stage::Shown:
                if (!StillPlaying(e))
                    return;
                // The bars stay: their hiding delay never runs out.
                screen_->StopRoutine("Delay");
                if (stage_ == Stage::SettleShown && now - since_ >= std::chrono::seconds(1)) {
                    stage_ = Stage::Shown;
                    shown_.Begin(renderer(e), *player_);
                } else if (stage_ == Stage::Shown) {
                    shown_.Sample(*player_);
                    if (shown_.Elapsed() >= seconds_) {
                        if (!screen_->MoveState)
                            return Fail("the bars left while they were to stay");
                        shown_.End(renderer(e), *player_);
                        TapWhenReady(e, "Canvas/TouchArea");
                        stage_ = Stage::Hiding;
                        since_ = now;
                    }
                }
                break;
            case Stage::Hiding:
                if (!StillPlaying(e))
                    return;
                // The bars take half a second to leave; a second more to settle.
                if (now - since_ >= std::chrono::milliseconds(1500)) {
                    if (screen_->MoveState)
                        return Fail("the tap on the picture did not hide the bars");
                    stage_ = Stage::Hidden;
                    hidden_.Begin(renderer(e), *player_);
                }
                break;
            case Stage::Hidden:
                if (!StillPlaying(e))
                    return;
                hidden_.Sample(*player_);
                if (hidden_.Elapsed() >= seconds_) {
                    hidden_.End(renderer(e), *player_);
                    stage_ = Stage::Done;
                    e.Quit();
                }
                break;
            case Stage::Done:
                break;
        }
    }

    double SecondsUntilDue() const override {
        return stage_ <= Stage::Opening ? 0.0 : engine::kNothingDue;
    }

  private:
    static engine::Renderer& renderer(engine::Engine& e) { return e.Require<engine::Renderer>(); }

    void Fail(const std::string& why) {
        failure_ = why;
        stage_ = Stage::Done;
        engine::Engine::Current().Quit();
    }

    bool StillPlaying(engine::Engine& e) {
        if (e.scenes().ActiveScene().name() == "Media" && screen_ && player_)
            return true;
        Fail(
            "the chapter screen closed before the stretches were measured (is the file shorter "
            "than two stretches and four seconds?)");
        return false;
    }

    // Presses the centre of the object's control, as a finger does, once it
    // takes presses there; the release follows in the next frame.
    void TapWhenReady(engine::Engine& e, const std::string& path) {
        nextTry_ = SteadyClock::now() + std::chrono::milliseconds(200);
        engine::SceneObject* object = nullptr;
        for (engine::Scene* s : e.scenes().OpenScenes()) {
            if (engine::SceneObject* o = s->Find(path); o && o->isShown())
                object = o;
        }
        auto* ui = e.Get<engine::UiSystem>();
        engine::PressableControl* control =
            object ? engine::UiSystem::ControlFor(*object) : nullptr;
        if (!ui || !control || !control->TakesPresses())
            return;
        const std::optional<engine::Rect> rect = ui->ScreenRect(*object);
        if (!rect)
            return;
        const engine::Vec2 at{rect->x + rect->width * 0.5f, rect->y + rect->height * 0.5f};
        if (ui->ControlAt(at) != control)
            return;
        e.Require<engine::Input>().QueuePointer({engine::PointerPhase::Down, at.x, at.y, 0});
        upAt_ = at;
        // A tap that led nowhere (the click still playing) is tried again later.
        nextTry_ = SteadyClock::now() + std::chrono::seconds(2);
    }

    double seconds_;
    SteadyClock::time_point deadline_;
    Stage stage_ = Stage::Intro;
    std::string failure_;
    SteadyClock::time_point nextTry_{};
    SteadyClock::time_point since_{};
    std::optional<engine::Vec2> upAt_;
    app::InitMedia* screen_ = nullptr;
    engine::VideoPlayer* player_ = nullptr;
    Stretch shown_, hidden_;
};

// The app's side: the app as main() builds it, on the prepared data folder.
int PlayChapter(const Flags& f) {
    engine::RuntimeOptions options;
    options.display = engine::DisplayMode::Window;
    options.dataDir = f.playChapter;
    options.reachability = engine::ReachabilityOverride::Offline;
    options.logToStderr = false;
    for (auto type :
         {app::PermissionType::Write, app::PermissionType::Camera, app::PermissionType::Location,
          app::PermissionType::Mic, app::PermissionType::Bluetooth}) {
        options.knownPermissions.push_back(app::AndroidPermissionName(type));
    }
    app::RegisterAppComponents();
    const std::unique_ptr<engine::Runtime> started = StartRuntimeOrExit(options);
    engine::Runtime& runtime = *started;
    app::AppSettings::Install(runtime, app::AppOptions{});
    auto* run = runtime.engine().AddService(std::make_unique<ChapterRun>(f.seconds, f.xPid));
    const int code = runtime.Run();
    if (!run->succeeded()) {
        std::printf("failed: %s (the app's log: %s)\n",
                    run->failure().empty() ? "the app quit" : run->failure().c_str(),
                    runtime.logFile().c_str());
        return 1;
    }
    return code;
}

// The app's side with `--screen player`: the engine as the app assembles
// it for a window, a full-screen raw image and the movie player control,
// as the chapter screen has them, without the screen's controls.
int PlayBare(const Flags& f) {
    app::RegisterAppComponents();
    engine::RuntimeOptions options;
    options.display = engine::DisplayMode::Window;
    options.logToStderr = false;
    options.dataDir =
        (fs::temp_directory_path() / ("bench-playback-" + std::to_string(getpid()))).string();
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
    auto& renderer = e.Require<engine::Renderer>();
    Stretch stretch("player", f.xPid);
    std::optional<SteadyClock::time_point> firstPicture;
    bool measuring = false;
    while (!ended && !e.QuitRequested()) {
        e.Run(1);  // one frame, paced as the app paces them
        if (!firstPicture && vp->presentedFrames() > 0)
            firstPicture = SteadyClock::now();
        if (!measuring && firstPicture &&
            SteadyClock::now() - *firstPicture >= std::chrono::seconds(1)) {
            stretch.Begin(renderer, *vp);
            measuring = true;
        } else if (measuring) {
            stretch.Sample(*vp);
            if (stretch.Elapsed() >= f.seconds)
                break;
        }
    }
    const int status = measuring ? 0 : 1;
    if (measuring)
        stretch.End(renderer, *vp);
    else
        std::printf("failed: the file ended before a stretch was measured\n");
    std::fflush(stdout);
    fs::remove_all(options.dataDir);
    return status;
}

// A fresh data folder holding unit 5 as a download leaves it: its info file
// and three chapters, chapter 2 being the bench file.
bool PrepareDataFolder(const std::string& dir, const std::string& file) {
    const fs::path unit = fs::path(POMLARO_CONTENT_DIR) / "content/units/05";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(fs::path(dir) / "05", ec);
    fs::copy_file(unit / "AssetBundleInfo_5.txt", fs::path(dir) / "05/BundleInfo.txt", ec);
    if (ec)
        return false;
    for (const char* chapter : {"01", "03"}) {
        const std::string name = std::string("PL_03_05_Chapter_") + chapter + ".mp4";
        fs::copy_file(unit / name, fs::path(dir) / "05" / name, ec);
        if (ec)
            return false;
    }
    fs::create_symlink(fs::absolute(file), fs::path(dir) / "05/PL_03_05_Chapter_02.mp4", ec);
    return !ec;
}

// What one player showed over one stretch. -1: not known.
struct Figures {
    double presents = -1;  // a second
    double cpu = 0;        // share of one core
    double server = 0;
    double drops = -1;
    double driftMs = -1;
};

double First(const std::string& text, const std::string& pattern) {
    const std::vector<double> v = bench::NumbersAfter(text, pattern);
    return v.empty() ? -1 : v.front();
}

// The largest absolute value that the pattern's first group matches, or -1.
double LargestAfter(const std::string& text, const std::string& pattern) {
    double best = -1;
    for (double v : bench::NumbersAfter(text, pattern))
        best = std::max(best, std::fabs(v));
    return best;
}

// The app's stretches in the order it measures them, from its report.
std::vector<std::pair<std::string, Figures>> AppStretches(const std::string& text) {
    std::vector<std::pair<std::string, Figures>> out;
    for (const char* name : {"bars-shown", "bars-hidden", "player"}) {
        const std::string at = std::string("stretch ") + name + R"(: [0-9.]+ s, [^\n]*)";
        if (First(text, at + R"(presents ([0-9.]+))") < 0)
            continue;
        Figures r;
        r.presents = First(text, at + R"(presents ([0-9.]+))");
        r.cpu = First(text, at + R"(app CPU ([0-9.]+))");
        r.server = First(text, at + R"(X CPU ([0-9.]+))");
        r.drops = First(text, at + R"(dropped (\d+))");
        r.driftMs = First(text, at + R"(drift ([0-9.]+) ms)");
        out.emplace_back(name, r);
    }
    return out;
}

struct Peer {
    std::string name;
    std::vector<std::string> args;
    std::string dropPattern, driftPattern;
    double driftScale;  // to milliseconds
};

// A peer played from the start; measured over `seconds` once it settled.
Figures RunPeer(const Peer& p, const Flags& f, const bench::XServer& x, const std::string& out) {
    fs::remove(out);
    bench::ChildOptions o;
    o.cpus = f.cpus;
    o.outputFile = out;
    o.env = bench::WindowEnv(x.display(), f.renderer);
    bench::Child child(p.args, o);
    usleep(2000000);  // its window open and playing
    const double c0 = child.CpuSeconds(), x0 = x.CpuSeconds();
    const auto t0 = SteadyClock::now();
    usleep(static_cast<useconds_t>(f.seconds * 1e6));
    Figures r;
    const double s = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    r.cpu = (child.CpuSeconds() - c0) / s;
    r.server = (x.CpuSeconds() - x0) / s;
    const bool ran = child.Running();
    child.Stop();
    const std::string text = bench::ReadFile(out);
    if (!ran)
        std::cerr << p.name << " ended before its stretch did; its output: " << out << "\n";
    r.drops = LargestAfter(text, p.dropPattern);
    if (p.name == "mpv")
        r.drops = std::max(r.drops, LargestAfter(text, R"(decoder-drops=(\d+))"));
    const double drift = LargestAfter(text, p.driftPattern);
    r.driftMs = drift < 0 ? -1 : drift * p.driftScale;
    if (ran)
        fs::remove(out);
    return r;
}

std::string Share(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%5.1f %%", v * 100);
    return buf;
}

void PrintRow(const std::string& label, const Figures& r) {
    char presents[32] = "    -";
    if (r.presents >= 0)
        std::snprintf(presents, sizeof presents, "%5.1f", r.presents);
    std::printf(
        "%-22s presents/s %s, CPU %s + X server %s = %s of a core, dropped %.0f, "
        "largest drift %.1f ms\n",
        label.c_str(), presents, Share(r.cpu).c_str(), Share(r.server).c_str(),
        Share(r.cpu + r.server).c_str(), r.drops, r.driftMs);
}

Figures MedianOf(const std::vector<Figures>& rs) {
    auto m = [&](double Figures::*field) {
        std::vector<double> v;
        for (const Figures& r : rs)
            v.push_back(r.*field);
        return bench::Median(v);
    };
    return {m(&Figures::presents), m(&Figures::cpu), m(&Figures::server), m(&Figures::drops),
            m(&Figures::driftMs)};
}

const char* Met(bool met) {
    return met ? "met" : "missed";
}

}  // namespace

int main(int argc, char** argv) {
    const Flags f = ParseFlags(argc, argv);
    if (!f.playChapter.empty())
        return PlayChapter(f);
    bench::RequireBenchVideo(f.file);
    if (f.playBare)
        return PlayBare(f);
    if (f.screen == AppScreen::Chapter &&
        !fs::exists(fs::path(POMLARO_CONTENT_DIR) / "content/units/05/AssetBundleInfo_5.txt")) {
        std::cerr << "no sample content in " << POMLARO_CONTENT_DIR
                  << ": build the pomlaro_content target\n";
        return 2;
    }

    // Each player draws to an X server of its own, on the player's cores.
    bench::XServer appX(1920, 1080, f.cpus), ffplayX(1920, 1080, f.cpus), mpvX(1920, 1080, f.cpus);
    std::string cpus;
    for (int c : f.cpus) {
        if (!cpus.empty())
            cpus += ",";
        cpus += std::to_string(c);
    }
    std::printf(
        "%s, 1920x1080 windows, %.0f s stretches, each player and its X server on cores %s, SDL "
        "renderer %s, app side: %s, %d rounds\n",
        f.file.c_str(), f.seconds, cpus.c_str(), f.renderer.c_str(),
        f.screen == AppScreen::Chapter ? "the chapter screen" : "a bare player", f.rounds);
    std::fflush(stdout);
    const std::string dir = fs::temp_directory_path().string();
    const std::string tag = std::to_string(getpid());
    // The peers play long enough for their stretch and are then stopped.
    const std::string length = std::to_string(f.seconds + 10);
    const std::vector<Peer> peers = {
        {"ffplay",
         {"ffplay", "-autoexit", "-stats", "-loglevel", "info", "-x", "1920", "-y", "1080", "-t",
          length, f.file},
         R"(fd=\s*(\d+))",
         R"(A-V:\s*([-0-9.]+))",
         1000.0},
        {"mpv",
         {"mpv", "--no-config", "--vo=x11", "--ao=null", "--geometry=1920x1080",
          "--length=" + length,
          "--term-status-msg=STATUS avsync=${avsync} drops=${frame-drop-count} "
          "decoder-drops=${decoder-frame-drop-count}",
          f.file},
         R"(drops=(\d+))",
         R"(avsync=\s*([-0-9.]+))",
         1000.0},
    };
    const bench::XServer* peerX[] = {&ffplayX, &mpvX};
    std::map<std::string, std::vector<Figures>> results;
    std::vector<std::string> appStretches;
    for (int round = 1; round <= f.rounds; ++round) {
        // The app.
        const std::string out = dir + "/bench-playback-" + tag + "-app.txt";
        const std::string data = dir + "/bench-playback-" + tag + "-data";
        fs::remove(out);
        std::vector<std::string> args;
        if (f.screen == AppScreen::Chapter) {
            if (!PrepareDataFolder(data, f.file)) {
                std::cerr << "cannot prepare the data folder " << data << "\n";
                return 1;
            }
            args = {argv[0], "--play-chapter", data, "--seconds", std::to_string(f.seconds)};
        } else {
            args = {argv[0], "--play", f.file, "--seconds", std::to_string(f.seconds)};
        }
        args.insert(args.end(), {"--x-pid", std::to_string(appX.pid())});
        bench::ChildOptions o;
        o.cpus = f.cpus;
        o.outputFile = out;
        o.env = bench::WindowEnv(appX.display(), f.renderer);
        bench::Child app(args, o);
        const bench::ChildRun run = app.Wait();
        const std::string text = bench::ReadFile(out);
        const auto stretches = AppStretches(text);
        if (run.exitCode != 0 || stretches.empty()) {
            std::cerr << "the app's side ended with status " << run.status << ": " << text << "\n";
            return 1;
        }
        for (const auto& [name, r] : stretches) {
            const std::string label = "app " + name;
            if (std::find(appStretches.begin(), appStretches.end(), label) == appStretches.end())
                appStretches.push_back(label);
            results[label].push_back(r);
            PrintRow("round " + std::to_string(round) + " " + label, r);
        }
        fs::remove(out);
        fs::remove_all(data);
        // The peers.
        for (size_t i = 0; i < peers.size(); ++i) {
            const std::string pout = dir + "/bench-playback-" + tag + "-" + peers[i].name + ".txt";
            const Figures r = RunPeer(peers[i], f, *peerX[i], pout);
            results[peers[i].name].push_back(r);
            PrintRow("round " + std::to_string(round) + " " + peers[i].name, r);
        }
        std::fflush(stdout);
    }

    std::printf("medians of %d rounds:\n", f.rounds);
    std::vector<std::string> order = appStretches;
    order.insert(order.end(), {"ffplay", "mpv"});
    for (const std::string& name : order)
        PrintRow(name, MedianOf(results[name]));
    const Figures ffplay = MedianOf(results["ffplay"]);
    const Figures mpv = MedianOf(results["mpv"]);
    const double ffplayTotal = ffplay.cpu + ffplay.server, mpvTotal = mpv.cpu + mpv.server;
    for (const std::string& name : appStretches) {
        const Figures a = MedianOf(results[name]);
        const double total = a.cpu + a.server;
        std::printf(
            "%s: ratios app+X / ffplay+X %.2f (app %.2f, X %.2f), app+X / mpv+X %.2f; goals: "
            "presents/s <= 31 %s, app+X <= 0.8 x ffplay+X %s, no frame dropped %s, drift < 40 "
            "ms %s\n",
            name.c_str(), ffplayTotal > 0 ? total / ffplayTotal : 0.0,
            ffplay.cpu > 0 ? a.cpu / ffplay.cpu : 0.0,
            ffplay.server > 0 ? a.server / ffplay.server : 0.0,
            mpvTotal > 0 ? total / mpvTotal : 0.0, Met(a.presents >= 0 && a.presents <= 31),
            Met(total <= 0.8 * ffplayTotal), Met(a.drops == 0),
            Met(a.driftMs >= 0 && a.driftMs < 40));
    }
    return 0;
}
