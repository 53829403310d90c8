// How soon the chapter video screen ("Media") shows its chapter's first
// picture, timed inside the process, against a small program on FFmpeg's
// libraries that opens the same file, finds its streams, decodes the first
// picture and converts it for drawing (bench_chapter_first_peer). At 1080p
// and at 2160p; the peer and this process pinned to the same two cores,
// rounds alternated, medians of N after a warm-up round of each.
//   ours     from the scene load of "Media" (with the data manager kept as
//            the start scene leaves it, unit 5's chapter 2 chosen, the
//            preference store there) to the present of the first frame that
//            shows a video picture, through the offscreen renderer, in an
//            engine that has shown the screen before (fonts read); frames
//            run back to back, and, printed too, paced as the app paces them
//            (engine::FramePacer)
//   peer     its own time from the open to the converted picture
// Goal: ours (back to back) within 1.1 x the peer's at both sizes.
//
//   bench_chapter_first [--file-1080 FILE] [--file-2160 FILE] [--rounds N] [--cpus 2,3]
//
// The default files are made by `cmake --build BUILD --target bench_video_media`.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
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
#include "engine/core/FramePacer.h"
#include "engine/platform/Input.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/Runtime.h"
#include "engine/storage/PreferenceStore.h"
#include "engine/storage/Storage.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiSystem.h"
#include "engine/video/VideoComponents.h"
#include "engine/video/VideoService.h"

#ifndef BENCH_VIDEO_FILE
#define BENCH_VIDEO_FILE ""
#endif
#ifndef BENCH_VIDEO_2160_FILE
#define BENCH_VIDEO_2160_FILE ""
#endif
#ifndef BENCH_CHAPTER_PEER
#define BENCH_CHAPTER_PEER ""
#endif

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

struct Flags {
    std::string file1080 = BENCH_VIDEO_FILE;
    std::string file2160 = BENCH_VIDEO_2160_FILE;
    int rounds = 7;
    std::vector<int> cpus{2, 3};
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(argc, argv,
                     {{"--file-1080", [&](const std::string& v) { f.file1080 = v; }},
                      {"--file-2160", [&](const std::string& v) { f.file2160 = v; }},
                      {"--rounds", [&](const std::string& v) { f.rounds = bench::Rounds(v); }},
                      {"--cpus", [&](const std::string& v) { f.cpus = bench::ParseCpus(v); }}},
                     "usage: bench_chapter_first [--file-1080 FILE] [--file-2160 FILE] "
                     "[--rounds N] [--cpus 2,3]");
    return f;
}

enum class Pace { BackToBack, SixtyPerSecond };

// The app's engine with the chapter's unit on the device; its scenes are
// loaded again for every round, as the app loads them, so that the fonts
// and pictures the app has read by then are read once.
class Ours {
  public:
    explicit Ours(const std::string& file)
        : dataDir_((fs::temp_directory_path() / ("bench-chapter-first-" + std::to_string(getpid())))
                       .string()) {
        bench::PlaceChapterFile(dataDir_, file);
        e_ = bench::MakeOffscreenEngine(dataDir_);
        // Where a chapter was left and its watched mark are read and
        // written before its first picture.
        e_->AddService(engine::PreferenceStore::OpenOrRecover(dataDir_ + "/prefs.sqlite").value());
        bench::KeepDataManagerOnChapter(*e_);
    }
    ~Ours() {
        e_.reset();
        fs::remove_all(dataDir_);
    }

    // Milliseconds from the load of "Media" to the present of its first
    // video picture.
    double Once(Pace pace) {
        auto& renderer = e_->Require<engine::Renderer>();
        const auto t0 = SteadyClock::now();
        if (!e_->scenes().LoadSceneNow("Media")) {
            std::cerr << "bench_chapter_first: the scene \"Media\" did not load\n";
            std::exit(1);
        }
        auto* screen = e_->scenes().FindFirstWithComponent<app::InitMedia>();
        bool shown = false;
        screen->MPC->firstFrameReady.Add([&](engine::VideoPlayer*) { shown = true; });
        engine::FramePacer pacer = engine::FramePacer::OnWake(e_->wakeSignal());
        const auto limit = t0 + std::chrono::seconds(20);
        uint64_t presents = renderer.presentCount();
        // The frame that shows the first picture presents it: the control
        // makes it visible at the end of that frame, before it is drawn.
        while (!shown) {
            if (SteadyClock::now() > limit) {
                std::cerr << "bench_chapter_first: no video picture within 20 s\n";
                std::exit(1);
            }
            presents = renderer.presentCount();
            e_->RunFrame();
            if (pace == Pace::SixtyPerSecond && !shown)
                pacer.Pace();
        }
        const double ms =
            std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
        if (renderer.presentCount() == presents) {
            std::cerr << "bench_chapter_first: the first picture was not presented\n";
            std::exit(1);
        }
        // Played out of sight until the next round's load.
        screen->MPC->StopVideo();
        return ms;
    }

  private:
    std::string dataDir_;
    std::unique_ptr<engine::Engine> e_;
};

double PeerOnce(const std::string& file, const std::vector<int>& cpus) {
    const std::string out =
        (fs::temp_directory_path() / ("bench-chapter-peer-" + std::to_string(getpid()) + ".txt"))
            .string();
    fs::remove(out);
    bench::ChildOptions o;
    o.cpus = cpus;
    o.outputFile = out;
    bench::Child peer({BENCH_CHAPTER_PEER, file, "1"}, o);
    const bench::ChildRun run = peer.Wait();
    const auto ms = bench::NumbersAfter(bench::ReadFile(out), "first ([0-9.]+) ms");
    fs::remove(out);
    if (run.exitCode != 0 || ms.empty()) {
        std::cerr << "bench_chapter_first: the peer failed on " << file << "\n";
        std::exit(1);
    }
    return ms.front();
}

struct Figures {
    double ours = 0, paced = 0, peer = 0;
};

Figures Measure(const std::string& file, const Flags& f) {
    Ours ours(file);
    // Warm-up: the file in the page cache, the screen's pictures and fonts read once.
    ours.Once(Pace::BackToBack);
    PeerOnce(file, f.cpus);
    std::vector<double> back, paced, peer;
    for (int r = 0; r < f.rounds; ++r) {
        if (r % 2 == 0) {
            back.push_back(ours.Once(Pace::BackToBack));
            peer.push_back(PeerOnce(file, f.cpus));
        } else {
            peer.push_back(PeerOnce(file, f.cpus));
            back.push_back(ours.Once(Pace::BackToBack));
        }
        paced.push_back(ours.Once(Pace::SixtyPerSecond));
    }
    return {bench::Median(back), bench::Median(paced), bench::Median(peer)};
}

}  // namespace

int main(int argc, char** argv) {
    const Flags f = ParseFlags(argc, argv);
    for (const std::string& file : {f.file1080, f.file2160}) {
        if (file.empty() || !fs::exists(file)) {
            std::cerr << "no bench video " << file
                      << ": cmake --build BUILD --target bench_video_media\n";
            return 2;
        }
    }
    // The sound goes to SDL's file device, paced as a sound card is.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    bench::PinSelf(f.cpus);
    app::RegisterAppComponents();
    engine::RegisterUiComponents();
    engine::RegisterAnimationComponents();
    std::printf("the chapter screen's first picture against FFmpeg's libraries, %d rounds\n",
                f.rounds);
    for (const auto& [label, file] : {std::pair{"1080p", f.file1080}, {"2160p", f.file2160}}) {
        const Figures m = Measure(file, f);
        const double ratio = m.ours / m.peer;
        std::printf(
            "%s: ours %.1f ms back to back (%.1f ms paced as the app), peer %.1f ms; "
            "ratio %.2f (goal <= 1.1: %s)\n",
            label, m.ours, m.paced, m.peer, ratio, ratio <= 1.1 ? "met" : "missed");
        std::fflush(stdout);
    }
    return 0;
}
