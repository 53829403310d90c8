// Packs a publisher's folder (default: the build's pack-sample, which has a
// file of each kind) with content-pack's packer, and in the same run does
// the same work with the ffmpeg tool alone: the same conversion command for
// each file that needs one, a plain copy of each that fits. Prints both
// times (medians) and their ratio: what the probes, the play-through of
// every result, the hashes and the staging root cost on top of the
// conversions (goal: pack / ffmpeg <= 1.5). Also a rerun with nothing
// changed, which converts nothing.
//
//   bench_content_pack [--from DIR] [--rounds N] [--preset NAME]

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "tools/content-pack/MediaFacts.h"
#include "tools/content-pack/Packer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string from = BENCH_PACK_SAMPLE;
    int rounds = 3;
    std::string preset = "medium";
    bench::ReadFlags(argc, argv,
                     {{"--from", [&](const std::string& v) { from = v; }},
                      {"--rounds", [&](const std::string& v) { rounds = bench::Rounds(v); }},
                      {"--preset", [&](const std::string& v) { preset = v; }}},
                     "usage: bench_content_pack [--from DIR] [--rounds N] [--preset NAME]");
    if (!fs::exists(from)) {
        std::cerr << "bench_content_pack: no folder " << from
                  << " (cmake --build BUILD --target pomlaro_pack_sample)\n";
        return 2;
    }
    const fs::path work =
        fs::temp_directory_path() / ("bench-content-pack-" + std::to_string(::getpid()));
    fs::create_directories(work);
    tools::pack::PackOptions o;
    o.from = from;
    o.ffmpeg = BENCH_FFMPEG;
    o.preset = preset;

    // What the peer does for each file: the packer's own command, or a copy.
    struct Job {
        fs::path source;
        std::vector<std::string> convert;  // empty: a copy
    };
    std::vector<Job> jobs;
    uintmax_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        const std::string stem = e.path().stem().string();
        if (!e.is_regular_file() || stem.size() != 1 || stem[0] < '1' || stem[0] > '3')
            continue;
        std::string error;
        const auto facts = tools::pack::Probe(e.path().string(), error);
        if (!error.empty()) {
            std::cerr << "bench_content_pack: " << e.path() << ": " << error << "\n";
            return 1;
        }
        bytes += facts.bytes;
        Job job{e.path(), {}};
        if (!tools::pack::ProfileMisfits(facts).empty())
            job.convert = tools::pack::ConvertCommand(o, facts, e.path().string(),
                                                      (work / "peer.mp4").string());
        jobs.push_back(job);
    }

    std::vector<double> pack, peer, rerun;
    for (int r = 0; r < rounds; ++r) {
        const fs::path root = work / ("root-" + std::to_string(r));
        auto start = Clock::now();
        tools::pack::Pack([&] {
            auto copy = o;
            copy.out = root.string();
            return copy;
        }());
        pack.push_back(Since(start));
        start = Clock::now();
        tools::pack::Pack([&] {
            auto copy = o;
            copy.out = root.string();
            return copy;
        }());
        rerun.push_back(Since(start));
        fs::remove_all(root);

        start = Clock::now();
        for (const Job& job : jobs) {
            if (job.convert.empty()) {
                fs::copy_file(job.source, work / "peer.mp4", fs::copy_options::overwrite_existing);
                continue;
            }
            const auto run = bench::RunChild(job.convert, bench::ChildOutput::Discard);
            if (run.exitCode != 0) {
                std::cerr << "bench_content_pack: ffmpeg failed on " << job.source << "\n";
                return 1;
            }
        }
        peer.push_back(Since(start));
    }
    fs::remove_all(work);
    size_t converted = 0;
    for (const Job& job : jobs)
        converted += !job.convert.empty();
    const double ours = bench::Median(pack), theirs = bench::Median(peer);
    std::printf("folder: %s, %zu files (%zu converted), %.1f MiB, preset %s, %d rounds\n",
                from.c_str(), jobs.size(), converted, bytes / 1048576.0, preset.c_str(), rounds);
    std::printf("content-pack:           %.2f s\n", ours);
    std::printf("ffmpeg alone (same work): %.2f s\n", theirs);
    std::printf("ratio pack / ffmpeg:    %.2f (goal <= 1.5)\n", ours / theirs);
    std::printf("rerun, nothing changed: %.2f s\n", bench::Median(rerun));
    return 0;
}
