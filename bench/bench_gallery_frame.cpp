// The frame time of the gallery scene at 1920x1080: every control drawn,
// offscreen (the software renderer of headless runs) and in a window (run
// this under a display, e.g. `xvfb-run -a bench_gallery_frame`, for that
// case). The goal is under 4 ms a frame, to keep 60 frames per second with
// room for video.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "StartRuntime.h"
#include "app/AppComponents.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/Runtime.h"

namespace {

std::string TempDataDir() {
    auto dir = std::filesystem::temp_directory_path() /
               ("pomlaro-bench-gallery-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

void RunGallery(benchmark::State& state, engine::DisplayMode display) {
    app::RegisterAppComponents();
    const std::string data = TempDataDir();
    engine::RuntimeOptions options;
    options.display = display;
    options.screenWidth = 1920;
    options.screenHeight = 1080;
    options.dataDir = data;
    options.logToStderr = false;
    options.reachability = engine::ReachabilityOverride::Offline;
    {
        const std::unique_ptr<engine::Runtime> started = StartRuntimeOrExit(options);
        engine::Runtime& runtime = *started;
        engine::Engine& e = runtime.engine();
        if (!e.scenes().LoadSceneNow("Gallery")) {
            state.SkipWithError("the Gallery scene did not load");
            return;
        }
        for (int i = 0; i < 10; ++i)
            e.RunFrame();  // pictures and text laid out once
        // The renderer draws only a frame that differs from the one on
        // screen; a redraw asked for each frame times the drawing itself.
        auto* renderer = e.Get<engine::Renderer>();
        for (auto _ : state) {
            renderer->RequestRedraw();
            e.RunFrame();
        }
        state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    }
    std::filesystem::remove_all(data);
}

void BM_GalleryFrameOffscreen(benchmark::State& state) {
    RunGallery(state, engine::DisplayMode::Headless);
}
// Both cases are timed by the wall clock: a window's frame is also the
// display server's and the GL driver's work, which this process's CPU time
// leaves out (and the frame rate counter would overstate).
BENCHMARK(BM_GalleryFrameOffscreen)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_GalleryFrameWindow(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no display: run under xvfb-run for the window case");
        for (auto _ : state) {
        }
        return;
    }
    RunGallery(state, engine::DisplayMode::Window);
}
BENCHMARK(BM_GalleryFrameWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // No sound device is needed to time drawing, and waiting for the
    // display's refresh would time the refresh instead of the frame.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_VSYNC", "0", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
