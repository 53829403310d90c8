// Loads and places a bundle of 20 MiB of pictures the way the content scene
// does: a file URL through the engine's HTTP client, the template's load on
// the bundle worker, a copy placed in the scene. Reads the same bundle with
// `unzip -p` to /dev/null in the same run. Prints both times, their ratio
// (goal: ours / unzip <= 2) and the peak memory above the figure before the
// request (goal: below twice the bundle's unpacked size).
//
//   bench_bundle [--mib N] [--rounds N] [--dir FOLDER]
//
// Each load runs in a process of its own. The bundle is made once into
// FOLDER (default: a temporary folder) by our
// bundle writer: pictures of 1024 x 1024 pixels (4 MiB each, N MiB in all,
// default 20), a photo-like mix of gradients, shapes and grain that deflate
// shrinks to about half (or with --noise random pixels, which it cannot
// shrink), and one template that shows them all.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "StartRuntime.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleService.h"
#include "engine/core/Engine.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/Runtime.h"
#include "tools/bundle-gen/BundleWriter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kSide = 1024;

struct Flags {
    int mib = 20;
    int rounds = 5;
    std::string dir;
    bool noise = false;
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(argc, argv,
                     {{"--mib", [&](const std::string& v) { f.mib = std::stoi(v); }},
                      {"--rounds", [&](const std::string& v) { f.rounds = bench::Rounds(v); }},
                      {"--dir", [&](const std::string& v) { f.dir = v; }},
                      {"--noise", [&](const std::string&) { f.noise = true; }, false}},
                     "usage: bench_bundle [--mib N] [--rounds N] [--dir FOLDER] [--noise]");
    return f;
}

// With `noise`, pictures of random pixels, which deflate cannot shrink.
std::vector<uint8_t> Picture(int index, bool noise) {
    std::vector<uint8_t> p(size_t(kSide) * kSide * 4);
    uint32_t grain = 2166136261u + index;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            grain = grain * 1664525u + 1013904223u;
            if (noise) {
                uint8_t* px = &p[(size_t(y) * kSide + x) * 4];
                px[0] = uint8_t(grain >> 24);
                px[1] = uint8_t(grain >> 16);
                px[2] = uint8_t(grain >> 8);
                px[3] = 255;
                continue;
            }
            const int grainValue = int(grain >> 29) - 4;  // -4 to 3
            const int dx = int(x) - 300 - 60 * index, dy = int(y) - 500;
            const bool disc = dx * dx + dy * dy < 200 * 200;
            uint8_t* px = &p[(size_t(y) * kSide + x) * 4];
            px[0] = uint8_t(std::clamp(int(x / 4) + (disc ? 60 : 0) + grainValue, 0, 255));
            px[1] = uint8_t(std::clamp(int(y / 4) + 20 * index + grainValue, 0, 255));
            px[2] = uint8_t(std::clamp(200 - int((x + y) / 10) + grainValue, 0, 255));
            px[3] = 255;
        }
    }
    return p;
}

std::string MakeBundle(const std::string& dir, int mib, bool noise) {
    const int pictures = std::max(1, mib / 4);
    const std::string path = dir + "/pictures-" + std::to_string(pictures * 4) + "mib" +
                             (noise ? "-noise" : "") + ".bundle";
    if (fs::exists(path))
        return path;
    tools::BundleWriter writer;
    std::string children;
    for (int i = 0; i < pictures; ++i) {
        const std::string name = "picture_" + std::to_string(i);
        writer.AddPicture(name, "pictures/" + name + ".pbp", {kSide, kSide}, Picture(i, noise));
        children +=
            std::string(i ? ", " : "") + R"({"name": ")" + name +
            R"(", "components": [{"type": "LayoutBox", "size": [300, 300]}, {"type": "Image", "picture": ")" +
            name + R"("}]})";
    }
    writer.AddTemplate("Pictures", "templates/Pictures.json",
                       R"({"name": "Pictures", "components": [{"type": "Canvas"}], "children": [)" +
                           children + "]}");
    writer.Write(path);
    return path;
}

struct Load {
    double seconds = 0;
    uint64_t peakBytes = 0;
    uint64_t unpacked = 0;
};

// One load in a fresh engine: the time from the request to the placed
// copy, and the peak resident memory above the figure before the request.
// Run in a process of its own, since the allocator keeps memory that an
// earlier load freed.
Load LoadHere(const std::string& bundlePath) {
    const std::string data =
        fs::temp_directory_path() / ("bench-bundle-" + std::to_string(::getpid()));
    engine::RuntimeOptions options;
    options.display = engine::DisplayMode::Headless;
    options.dataDir = data;
    options.logToStderr = false;
    options.screenWidth = 640;
    options.screenHeight = 360;
    Load result;
    {
        const std::unique_ptr<engine::Runtime> started = StartRuntimeOrExit(options);
        engine::Runtime& runtime = *started;
        engine::Engine& e = runtime.engine();
        auto& http = e.Require<engine::HttpClient>();
        auto& bundles = e.Require<engine::BundleService>();
        e.RunFrame();
        bench::ResetPeakMemory();
        const uint64_t before = bench::StatusKiB("VmRSS");
        const auto start = Clock::now();
        auto request = engine::FetchBundle("file://" + bundlePath);
        while (!request->isDone()) {
            http.WaitForActivity(std::chrono::milliseconds(5));
            e.RunFrame();
        }
        auto bundle = request->assetBundle();
        if (!bundle) {
            std::cerr << "bench_bundle: "
                      << (request->error() ? request->error()->Text() : "no bundle") << "\n";
            std::exit(1);
        }
        auto load = bundle->StartAssetLoad("Pictures", engine::bundle::AssetKind::Template);
        request->Release();
        while (!load->isDone()) {
            bundles.WaitForActivity(std::chrono::milliseconds(5));
            e.RunFrame();
        }
        auto t = std::dynamic_pointer_cast<engine::ObjectTemplate>(load->asset());
        if (!t) {
            std::cerr << "bench_bundle: "
                      << (load->error() ? load->error()->Text() : "not a template") << "\n";
            std::exit(1);
        }
        if (const auto placed = engine::PlaceTemplate(*t); !placed) {
            std::cerr << "bench_bundle: " << placed.error().Text() << "\n";
            std::exit(1);
        }
        bundle->Unload();
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        result.peakBytes = (bench::StatusKiB("VmHWM") - before) * 1024;

        result.unpacked = bundle->unpackedBytes();
    }
    fs::remove_all(data);
    return result;
}

// LoadHere in a new process of this program.
Load OurLoad(const std::string& self, const std::string& bundlePath) {
    const std::string command = "'" + self + "' --load-once '" + bundlePath + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> child(::popen(command.c_str(), "r"), ::pclose);
    Load l;
    unsigned long long peak = 0, unpacked = 0;
    if (!child || std::fscanf(child.get(), "%lf %llu %llu", &l.seconds, &peak, &unpacked) != 3) {
        std::cerr << "bench_bundle: the load in " << command << " failed\n";
        std::exit(1);
    }
    l.peakBytes = peak;
    l.unpacked = unpacked;
    return l;
}

double UnzipSeconds(const std::string& bundlePath) {
    const bench::ChildRun run =
        bench::RunChild({"unzip", "-p", bundlePath}, bench::ChildOutput::Discard);
    if (run.exitCode != 0) {
        std::cerr << "bench_bundle: unzip -p " << bundlePath << " failed\n";
        std::exit(1);
    }
    return run.wallSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--load-once") {
        const Load l = LoadHere(argv[2]);
        std::printf("%.6f %llu %llu\n", l.seconds, (unsigned long long)l.peakBytes,
                    (unsigned long long)l.unpacked);
        return 0;
    }
    const Flags flags = ParseFlags(argc, argv);
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::string dir = flags.dir;
    bool ownDir = false;
    if (dir.empty()) {
        dir = fs::temp_directory_path() / ("bench-bundle-files-" + std::to_string(::getpid()));
        ownDir = true;
    }
    fs::create_directories(dir);
    const std::string path = MakeBundle(dir, flags.mib, flags.noise);
    std::printf("bundle %s: %.1f MiB on disk\n", path.c_str(), fs::file_size(path) / 1048576.0);

    // Both readers once first, so that the file is in the page cache for each.
    UnzipSeconds(path);
    OurLoad(self, path);
    std::vector<double> ours, unzip;
    uint64_t peak = 0, unpacked = 0;
    for (int r = 0; r < flags.rounds; ++r) {
        unzip.push_back(UnzipSeconds(path));
        const Load l = OurLoad(self, path);
        ours.push_back(l.seconds);
        peak = std::max(peak, l.peakBytes);
        unpacked = l.unpacked;
    }
    const double o = bench::Median(ours), u = bench::Median(unzip);
    std::printf("unpacked size       %.1f MiB\n", unpacked / 1048576.0);
    std::printf("unzip -p            %.1f ms (median of %d)\n", u * 1000, flags.rounds);
    std::printf("request to placed   %.1f ms (median of %d)\n", o * 1000, flags.rounds);
    std::printf("ratio ours/unzip    %.2f (goal <= 2)\n", o / u);
    std::printf(
        "peak memory         %.1f MiB above the start, %.2f x the unpacked size (goal < 2)\n",
        peak / 1048576.0, double(peak) / double(unpacked));
    if (ownDir)
        fs::remove_all(dir);
    return 0;
}
