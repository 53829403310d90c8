// The mixer's cost and its reaction time.
//   BM_Mix32Sources: 32 playing sources mixed in 1024-frame blocks, as the
//     device's callback asks; cpu_pct is the time to mix one second of
//     audio as a percentage of one second of one core (goal: below 0.5).
//   BM_PlayToFirstSample: a device thread that renders 1024-frame blocks at
//     the real-time pace of 48 kHz; the time from a Play call on the main
//     thread to the start of the block that carries the sound's first
//     sample (goal: at most one block, 21.3 ms).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "engine/audio/AudioStream.h"
#include "engine/audio/Mixer.h"

namespace {

constexpr size_t kBlock = 1024;

std::shared_ptr<const std::vector<float>> Noise(size_t frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.02f, 0.02f);
    auto v = std::make_shared<std::vector<float>>(frames * engine::kMixerChannels);
    for (float& s : *v)
        s = d(rng);
    return v;
}

void BM_Mix32Sources(benchmark::State& state) {
    const int sources = static_cast<int>(state.range(0));
    engine::Mixer mixer;
    for (int i = 0; i < sources; ++i) {
        const uint32_t v = mixer.AcquireVoice().value();
        // Clips of different lengths so that the loops wrap at different points.
        mixer.SetClip(v, Noise(48000 + 997 * i, i));
        mixer.SetLoop(v, true);
        mixer.SetVolume(v, 0.8f);
        mixer.Play(v);
    }
    std::vector<float> out(kBlock * engine::kMixerChannels);
    for (auto _ : state) {
        mixer.Render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    const double audioSeconds =
        static_cast<double>(state.iterations()) * kBlock / engine::kMixerRate;
    // time / (audio seconds / 100) = percent of a core per second of audio.
    state.counters["cpu_pct"] = benchmark::Counter(
        audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlock));
}
BENCHMARK(BM_Mix32Sources)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_PlayToFirstSample(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    engine::Mixer mixer;
    const uint32_t voice = mixer.AcquireVoice().value();
    mixer.SetClip(voice,
                  std::make_shared<std::vector<float>>(kBlock * 4 * engine::kMixerChannels, 0.5f));

    std::atomic<bool> stop{false};
    std::atomic<int64_t> soundAt{0};  // start of the first block with sound, ns since epoch
    std::thread device([&] {
        std::vector<float> out(kBlock * engine::kMixerChannels);
        const auto period = std::chrono::nanoseconds(1'000'000'000LL * kBlock / engine::kMixerRate);
        auto next = Clock::now();
        while (!stop.load()) {
            const auto start = Clock::now();
            mixer.Render(out.data(), kBlock);
            bool sound = false;
            for (float s : out)
                sound |= s != 0.0f;
            if (sound && soundAt.load() == 0)
                soundAt.store(start.time_since_epoch().count());
            next += period;
            std::this_thread::sleep_until(next);
        }
    });

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> phase(0, 21000);
    double worst = 0;
    for (auto _ : state) {
        // Back to silence, then a play at a random point of the device's cycle.
        mixer.Stop(voice);
        std::this_thread::sleep_for(std::chrono::milliseconds(50) +
                                    std::chrono::microseconds(phase(rng)));
        soundAt.store(0);
        const auto played = Clock::now();
        mixer.Play(voice);
        while (soundAt.load() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        double latency = std::chrono::duration<double>(Clock::duration(soundAt.load()) -
                                                       played.time_since_epoch())
                             .count();
        latency = std::max(latency, 0.0);  // a play just inside a block that had begun
        worst = std::max(worst, latency);
        state.SetIterationTime(latency);
    }
    stop.store(true);
    device.join();
    state.counters["worst_ms"] = worst * 1000.0;
    state.counters["block_ms"] = 1000.0 * kBlock / engine::kMixerRate;
}
BENCHMARK(BM_PlayToFirstSample)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
