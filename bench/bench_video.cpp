// Video player speed against FFmpeg's command-line tool on the same file, in
// the same run, alternating the two, median of N rounds each:
//   decode   decoding and handing out every 1080p30 frame as fast as it
//            goes, video decoder on T threads (1, 2, the cap, uncapped), against
//            `ffmpeg -threads T -i FILE -map 0:v -vf format=yuv420p -f null -`;
//            CPU time (goal: ours <= 1.2 x ffmpeg's)
//   first    LoadVideo of the movie control to its first frame on screen,
//            decoder threads capped and uncapped, against
//            `ffmpeg -i FILE -frames:v 1 -f null -` (goal: capped <= 1.3 x)
//   seek     a seek between two key frames of a prepared player to the
//            picture there, and a new player's open plus that seek, against
//            `ffmpeg -ss X -i FILE -frames:v 1 -f null -` (goal: <= 1.3 x)
//   realtime SECONDS of playback on the real clock at 60 frames per second,
//            pinned to two cores, with a device thread that plays the sound
//            in real time and the offscreen renderer drawing the picture
//            full screen; counts dropped frames, the largest audio/video
//            drift (goals: none dropped, drift < 40 ms) and the peak memory.
//
//   bench_video [--file FILE] [--long-file FILE] [--rounds N] [--seconds S] [--skip-realtime]
//
// The default files are made by `cmake --build BUILD --target bench_video_media`.

#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "app/video/MoviePlayerCtrl.h"
#include "engine/audio/AudioOutput.h"
#include "engine/core/Engine.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiSystem.h"
#include "engine/video/PlaybackSession.h"
#include "engine/video/VideoPlayer.h"
#include "engine/video/VideoService.h"

#ifndef BENCH_VIDEO_FILE
#define BENCH_VIDEO_FILE ""
#endif
#ifndef BENCH_VIDEO_LONG_FILE
#define BENCH_VIDEO_LONG_FILE ""
#endif

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Flags {
    std::string file = BENCH_VIDEO_FILE;
    std::string longFile = BENCH_VIDEO_LONG_FILE;
    int rounds = 5;
    double seconds = 60;
    bool realtime = true;
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(argc, argv,
                     {{"--file", [&](const std::string& v) { f.file = v; }},
                      {"--long-file", [&](const std::string& v) { f.longFile = v; }},
                      {"--rounds", [&](const std::string& v) { f.rounds = bench::Rounds(v); }},
                      {"--seconds", [&](const std::string& v) { f.seconds = std::stod(v); }},
                      {"--skip-realtime", [&](const std::string&) { f.realtime = false; }, false}},
                     "usage: bench_video [--file FILE] [--long-file FILE] [--rounds N] "
                     "[--seconds S] [--skip-realtime]");
    return f;
}

struct Cost {
    double wall = 0;
    double cpu = 0;
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

double SelfCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// Runs a command with its output thrown away; wall and CPU time of the child.
Cost RunTool(const std::vector<std::string>& args) {
    const bench::ChildRun run = bench::RunChild(args, bench::ChildOutput::Discard);
    if (run.exitCode != 0) {
        std::cerr << "failed: " << args[0] << " ... (status " << run.status << ")\n";
        std::exit(1);
    }
    return Cost{run.wallSeconds, run.cpuSeconds};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Decodes every video frame of `file` and takes each off the queue at once.
Cost DecodeAll(const std::string& file, int threads, int& frames) {
    const double cpu0 = SelfCpu();
    const auto t0 = SteadyClock::now();
    engine::video::PlaybackSession session(file, false, threads);
    auto& queue = session.videoFrames();
    frames = 0;
    while (true) {
        if (session.state() == engine::video::SessionState::Failed) {
            std::cerr << "cannot decode " << file << ": "
                      << session.TakeError()
                             .value_or(engine::Error{engine::ErrorKind::BadData, ""})
                             .Text()
                      << "\n";
            std::exit(1);
        }
        if (queue.Front()) {
            queue.Pop();
            ++frames;
            continue;
        }
        if (queue.Ended(0))
            break;
        queue.WaitFor(1, 0, std::chrono::milliseconds(100));
    }
    Cost c;
    c.wall = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    c.cpu = SelfCpu() - cpu0;
    return c;
}

// An engine as the app has it for a video screen: real clock, screen,
// system, video service; no pacing, so frames run back to back.
std::unique_ptr<engine::Engine> MakeEngine() {
    engine::EngineConfig config;
    config.clock = engine::ClockMode::Real;
    auto e = std::make_unique<engine::Engine>(config);
    e->AddService(std::make_unique<engine::Screen>(1920, 1080));
    e->AddService(std::make_unique<engine::System>(engine::UrlOpening::RecordOnly));
    e->AddService(std::make_unique<engine::VideoService>());
    return e;
}

double TimeToFirstFrame(const std::string& file, engine::video::DecoderThreads threads) {
    auto e = MakeEngine();
    engine::SceneObject* o = e->scenes().CreateObject("Movie");
    o->SetActive(false);
    auto* image = o->AddComponent<engine::RawImage>();
    auto* vp = o->AddComponent<engine::VideoPlayer>();
    vp->SetDecoderThreads(threads);
    auto* ctrl = o->AddComponent<app::MoviePlayerCtrl>();
    ctrl->videoImage = image;
    o->SetActive(true);
    bool shown = false;
    ctrl->firstFrameReady.Add([&](engine::VideoPlayer*) { shown = true; });
    const auto t0 = SteadyClock::now();
    ctrl->LoadVideo(file);
    while (!shown)
        e->RunFrame();
    return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

struct SeekCost {
    double seek = 0;      // a prepared player
    double openSeek = 0;  // a new player: open, then seek
};

SeekCost TimeSeek(const std::string& file, double target) {
    auto e = MakeEngine();
    auto* vp = e->scenes().CreateObject("Video")->AddComponent<engine::VideoPlayer>();
    bool done = false;
    vp->seekCompleted.Add([&](engine::VideoPlayer*) { done = true; });
    SeekCost c;
    const auto t0 = SteadyClock::now();
    vp->SetUrl(file);
    while (!vp->isPrepared())
        e->RunFrame();
    vp->Pause();
    vp->SetTime(target);
    while (!done)
        e->RunFrame();
    c.openSeek = std::chrono::duration<double>(SteadyClock::now() - t0).count();

    // Again on the prepared player, to another point between key frames.
    done = false;
    const auto t1 = SteadyClock::now();
    vp->SetTime(target + 2.0);
    while (!done)
        e->RunFrame();
    c.seek = std::chrono::duration<double>(SteadyClock::now() - t1).count();
    return c;
}

// A sound device stand-in: a thread that plays 10 ms of every track each 10 ms.
class RealtimeStream : public engine::AudioStream {
  public:
    size_t Write(const float* frames, size_t count) override {
        std::lock_guard lock(mutex_);
        const size_t room = kCapacity - samples_.size() / 2;
        const size_t n = std::min(room, count);
        samples_.insert(samples_.end(), frames, frames + n * 2);
        return n;
    }
    size_t FreeFrames() const override {
        std::lock_guard lock(mutex_);
        return kCapacity - samples_.size() / 2;
    }
    size_t BufferedFrames() const override {
        std::lock_guard lock(mutex_);
        return samples_.size() / 2;
    }
    void Flush() override {
        std::lock_guard lock(mutex_);
        samples_.clear();
        played_ = 0;
    }
    void SetVolume(float) override {}
    void SetMute(bool) override {}
    void SetPaused(bool paused) override { paused_ = paused; }
    uint64_t FramesPlayed() const override {
        std::lock_guard lock(mutex_);
        return played_;
    }
    void Play(size_t frames) {
        if (paused_)
            return;
        std::lock_guard lock(mutex_);
        const size_t n = std::min(frames, samples_.size() / 2);
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n * 2));
        played_ += n;
        if (n < frames && played_ > n)
            ++underruns_;  // not before the sound starts
    }
    uint64_t underruns() const {
        std::lock_guard lock(mutex_);
        return underruns_;
    }

  private:
    static constexpr size_t kCapacity = 48000 / 5;  // 200 ms
    mutable std::mutex mutex_;
    std::deque<float> samples_;
    uint64_t played_ = 0;
    uint64_t underruns_ = 0;
    std::atomic<bool> paused_{false};
};

class RealtimeOutput : public engine::AudioOutput {
  public:
    RealtimeOutput() {
        device_ = std::thread([this] {
            auto next = SteadyClock::now();
            while (!stop_) {
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
                std::lock_guard lock(mutex_);
                for (auto& s : streams_)
                    s->Play(480);
            }
        });
    }
    ~RealtimeOutput() override {
        stop_ = true;
        device_.join();
    }
    engine::Result<std::shared_ptr<engine::AudioStream>> CreateStream() override {
        auto s = std::make_shared<RealtimeStream>();
        std::lock_guard lock(mutex_);
        streams_.push_back(s);
        return std::shared_ptr<engine::AudioStream>(std::move(s));
    }
    uint64_t underruns() {
        std::lock_guard lock(mutex_);
        return streams_.empty() ? 0 : streams_.back()->underruns();
    }

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<RealtimeStream>> streams_;
    std::atomic<bool> stop_{false};
    std::thread device_;
};

void Realtime(const std::string& file, double seconds) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    CPU_SET(1, &set);
    const bool pinned = sched_setaffinity(0, sizeof set, &set) == 0;
    bench::ResetPeakMemory();  // the peak of this part alone

    auto e = MakeEngine();
    auto* output = e->AddService(std::make_unique<RealtimeOutput>());
    // The engine's offscreen renderer draws the video full screen each frame.
    engine::RegisterUiComponents();
    engine::RendererSettings rs;
    rs.target = engine::RenderTarget::Offscreen;
    auto* renderer = e->AddService(engine::Renderer::Create(rs).value());
    e->AddService(std::make_unique<engine::UiSystem>(renderer));
    engine::SceneObject* canvas = e->scenes().CreateObject("Canvas");
    canvas->AddComponent<engine::Canvas>();
    auto* image = canvas->AddChild(std::make_unique<engine::SceneObject>("Movie"))
                      ->AddComponent<engine::RawImage>();
    auto* vp = e->scenes().CreateObject("Video")->AddComponent<engine::VideoPlayer>();
    double maxDrift = 0;
    bool ended = false;
    vp->prepared.Add([&](engine::VideoPlayer* p) { image->texture = p->texture(); });
    vp->loopPointReached.Add([&](engine::VideoPlayer*) { ended = true; });
    vp->SetUrl(file);
    const auto start = SteadyClock::now();
    auto next = start;
    while (!ended) {
        e->RunFrame();
        if (vp->presentedFrames() > 0)
            maxDrift = std::max(maxDrift, std::fabs(vp->avDrift()));
        if (vp->time() >= seconds)
            break;
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
    std::printf(
        "realtime: %.1f s of %s on %s in %.1f s: %llu frames shown, %llu dropped, "
        "largest A-V drift %.1f ms, %llu sound underruns, peak memory %.1f MiB\n",
        vp->time(), file.c_str(), pinned ? "2 cores" : "all cores (pinning failed)", wall,
        static_cast<unsigned long long>(vp->presentedFrames()),
        static_cast<unsigned long long>(vp->droppedFrames()), maxDrift * 1000,
        static_cast<unsigned long long>(output->underruns()), bench::StatusKiB("VmHWM") / 1024.0);
    std::printf("realtime goals: no dropped frame: %s; drift < 40 ms: %s\n",
                vp->droppedFrames() == 0 ? "met" : "missed", maxDrift < 0.040 ? "met" : "missed");
}

const char* Verdict(double ratio, double goal) {
    return ratio <= goal ? "met" : "missed";
}

}  // namespace

int main(int argc, char** argv) {
    const Flags flags = ParseFlags(argc, argv);
    bench::RequireBenchVideo(flags.file);
    const std::string& file = flags.file;
    std::printf("file %s, median of %d rounds, ours and ffmpeg alternating\n", file.c_str(),
                flags.rounds);

    // 0 leaves the count to FFmpeg (one per core), for both.
    const int cap = engine::video::DecoderThreadCount(engine::video::DecoderThreads::Capped);
    for (int threads : {1, 2, cap, 0}) {
        std::vector<double> oursCpu, oursWall, toolCpu, toolWall;
        int frames = 0;
        for (int r = 0; r < flags.rounds; ++r) {
            const Cost ours = DecodeAll(file, threads, frames);
            const Cost tool =
                RunTool({"ffmpeg", "-nostdin", "-threads", std::to_string(threads), "-i", file,
                         "-map", "0:v", "-vf", "format=yuv420p", "-f", "null", "-"});
            oursCpu.push_back(ours.cpu);
            oursWall.push_back(ours.wall);
            toolCpu.push_back(tool.cpu);
            toolWall.push_back(tool.wall);
        }
        const std::string label = threads == 0     ? std::string("uncapped")
                                  : threads == cap ? std::to_string(threads) + " (the cap)"
                                                   : std::to_string(threads);
        const double ratio = Median(oursCpu) / Median(toolCpu);
        std::printf(
            "decode, threads %s, %d frames: ours %.2f s CPU %.2f s wall (%.0f fps), "
            "ffmpeg %.2f s CPU %.2f s wall (%.0f fps); CPU ratio %.2f (goal <= 1.2: %s)\n",
            label.c_str(), frames, Median(oursCpu), Median(oursWall), frames / Median(oursWall),
            Median(toolCpu), Median(toolWall), frames / Median(toolWall), ratio,
            Verdict(ratio, 1.2));
    }

    {
        std::vector<double> capped, uncapped, tool;
        for (int r = 0; r < flags.rounds; ++r) {
            capped.push_back(TimeToFirstFrame(file, engine::video::DecoderThreads::Capped));
            tool.push_back(
                RunTool({"ffmpeg", "-nostdin", "-i", file, "-frames:v", "1", "-f", "null", "-"})
                    .wall);
            uncapped.push_back(TimeToFirstFrame(file, engine::video::DecoderThreads::Uncapped));
        }
        const double ratio = Median(capped) / Median(tool);
        std::printf(
            "first frame: ours capped (%d threads) %.1f ms, uncapped %.1f ms, ffmpeg %.1f ms; "
            "ratio capped/ffmpeg %.2f (goal <= 1.3: %s)\n",
            engine::video::DecoderThreadCount(engine::video::DecoderThreads::Capped),
            Median(capped) * 1000, Median(uncapped) * 1000, Median(tool) * 1000, ratio,
            Verdict(ratio, 1.3));
    }

    {
        // Key frames every second: 3.5 s lies halfway between two.
        const double target = 3.5;
        std::vector<double> seek, openSeek, tool;
        for (int r = 0; r < flags.rounds; ++r) {
            const SeekCost c = TimeSeek(file, target);
            seek.push_back(c.seek);
            openSeek.push_back(c.openSeek);
            tool.push_back(RunTool({"ffmpeg", "-nostdin", "-ss", "3.5", "-i", file, "-frames:v",
                                    "1", "-f", "null", "-"})
                               .wall);
        }
        const double ratio = Median(openSeek) / Median(tool);
        std::printf(
            "seek to %.1f s: ours on a prepared player %.1f ms, ours opening then seeking %.1f ms, "
            "ffmpeg "
            "-ss %.1f ms; ratio open+seek/ffmpeg %.2f (goal <= 1.3: %s)\n",
            target, Median(seek) * 1000, Median(openSeek) * 1000, Median(tool) * 1000, ratio,
            Verdict(ratio, 1.3));
    }

    if (flags.realtime) {
        const std::string& longFile = flags.longFile.empty() ? file : flags.longFile;
        if (!std::filesystem::exists(longFile)) {
            std::cerr << "no long bench video " << longFile << "\n";
            return 2;
        }
        Realtime(longFile, flags.seconds);
    }
    return 0;
}
