// Streams a large body from a loopback server to a file with our HttpClient
// and with the curl command-line tool, alternating, best of N each. Prints
// the throughput of both, their ratio (goal: ours/curl >= 0.9) and our peak
// memory above the process's baseline (goal: < 64 MiB whatever the size).
//
//   bench_http_download [--size-mib N] [--rounds N] [--dir FOLDER]

#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "engine/net/HttpClient.h"

namespace {

using Clock = std::chrono::steady_clock;

// An empty `dir` stands for a fresh temporary folder that is deleted at the end; a folder given
// with --dir is kept.
struct Flags {
    uint64_t sizeMiB = 1024;
    int rounds = 3;
    std::string dir;
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(argc, argv,
                     {{"--size-mib", [&](const std::string& v) { f.sizeMiB = std::stoull(v); }},
                      {"--rounds", [&](const std::string& v) { f.rounds = bench::Rounds(v); }},
                      {"--dir", [&](const std::string& v) { f.dir = v; }}},
                     "usage: bench_http_download [--size-mib N] [--rounds N] [--dir FOLDER]");
    return f;
}

// A file that cannot be stat'ed counts as 0 bytes, so a missing download fails the same size check
// as a truncated one.
uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

using bench::MiBPerSecond;
using bench::StatusKiB;

}  // namespace

int main(int argc, char** argv) {
    // A write to a connection the other side has closed would otherwise end the whole process;
    // ignored, it comes back as an ordinary write error.
    std::signal(SIGPIPE, SIG_IGN);
    const Flags flags = ParseFlags(argc, argv);
    // MiB to bytes: the default 1024 becomes 1,073,741,824.
    const uint64_t size = flags.sizeMiB << 20;

    std::string dir = flags.dir;
    if (dir.empty()) {
        // mkdtemp overwrites the six X's in place, so it needs a writable string, which afterwards
        // holds the real folder name.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bench-http-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = pattern;
    }
    const std::string staging = dir + "/staging";
    const std::string out = dir + "/out";
    std::filesystem::create_directories(staging);
    std::filesystem::create_directories(out);

    // The body is made on the fly from a repeating block.
    std::vector<char> block(1 << 20);
    // The i * 7 term alone repeats every 256 bytes; i / 4093 shifts the pattern by one more every
    // 4093 bytes. At i = 4093 the sum is 28651 + 1 = 28652, whose low byte is 236.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 7 + i / 4093) & 0xff);
    httplib::Server server;
    // The handlers hold `size` and `block` by reference, so both must outlive the server thread,
    // which is joined before main returns.
    server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            size, "application/octet-stream",
            [&](size_t offset, size_t length, httplib::DataSink& sink) {
                // Called again and again with a growing offset, each call sends one piece that
                // never runs past the block's end. At offset 1,048,000 only 576 bytes of the block
                // remain, so at most 576 are sent and the next call starts at the block's
                // beginning.
                const size_t at = offset % block.size();
                const size_t n = std::min<size_t>({length, block.size() - at, 256 * 1024});
                return sink.write(block.data() + at, n);
            });
    });
    // Binding before the thread starts makes the port known here, for the URL.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "cannot bind the loopback server\n";
        return 1;
    }
    engine::HttpSettings settings;
    settings.stagingDir = staging;
    engine::Result<std::unique_ptr<engine::HttpClient>> created =
        engine::HttpClient::Create(settings);
    if (!created) {
        std::cerr << "cannot start the HTTP client: " << created.error().Text() << "\n";
        return 1;
    }
    engine::HttpClient& client = **created;
    // From here on main must reach the stop and join below: destroying a thread that is still
    // joinable terminates the process.
    std::thread serverThread([&] { server.listen_after_bind(); });
    // Waiting here keeps the server's start out of the first round's time.
    while (!server.is_running())
        std::this_thread::yield();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big";

    std::cout << "body: " << flags.sizeMiB << " MiB from " << url << ", best of " << flags.rounds
              << " rounds, files in " << dir << "\n";

    // 1e300 means no successful round yet; the check after the loop tests for it with 1e299.
    double bestOurs = 1e300, bestCurl = 1e300, bestCurlDurable = 1e300;
    uint64_t peakAboveBaselineKiB = 0;
    int failures = 0;
    for (int round = 1; round <= flags.rounds; ++round) {
        // Ours. Dirty pages of the previous run are written out first, so
        // each run starts from the same state.
        const std::string oursPath = out + "/ours.bin";
        ::sync();
        // The peak is reset and the baseline read before the clock starts. The server lives in
        // this process too, so whatever it allocates while sending counts towards our peak.
        bench::ResetPeakMemory();
        const uint64_t baseline = StatusKiB("VmRSS");
        const auto t0 = Clock::now();
        auto request = client.Download(url, oursPath);
        const bool finished = client.WaitUntilDone(*request, std::chrono::minutes(30));
        const double ours = std::chrono::duration<double>(Clock::now() - t0).count();
        const uint64_t peak = StatusKiB("VmHWM");
        // The values are unsigned, so a peak below the baseline must give 0 rather than wrap
        // around.
        peakAboveBaselineKiB =
            std::max(peakAboveBaselineKiB, peak > baseline ? peak - baseline : 0);
        if (!finished || request->error() || FileSize(oursPath) != size) {
            std::cerr << "round " << round << ": our download failed: "
                      << (!finished          ? std::string("not finished in time")
                          : request->error() ? request->error()->Text()
                                             : std::string("a file of the wrong size"))
                      << "\n";
            // A failed round leaves the best time alone and the loop goes on, but the run will end
            // with status 1.
            ++failures;
        } else {
            bestOurs = std::min(bestOurs, ours);
        }
        // Removed before curl runs, so that two finished bodies never share the disk.
        request.reset();
        std::filesystem::remove(oursPath);

        // curl.
        const std::string curlPath = out + "/curl.bin";
        ::sync();
        const auto t1 = Clock::now();
        // Without its -f option curl exits with 0 even on an HTTP error page, which is why the
        // file size is checked as well.
        const int rc = bench::RunChild({"curl", "-s", "-o", curlPath, url}).exitCode;
        const double curl = std::chrono::duration<double>(Clock::now() - t1).count();
        // Our download is on disk when it is reported done; the same promise
        // from curl costs an fsync of its file, timed with it.
        const bool synced = bench::FsyncFile(curlPath);
        // Counted from t1 like `curl`, so it is the transfer plus the fsync.
        const double curlDurable = std::chrono::duration<double>(Clock::now() - t1).count();
        if (rc != 0 || FileSize(curlPath) != size || !synced) {
            std::cerr << "round " << round << ": curl failed with exit code " << rc << "\n";
            ++failures;
        } else {
            bestCurl = std::min(bestCurl, curl);
            bestCurlDurable = std::min(bestCurlDurable, curlDurable);
        }
        std::filesystem::remove(curlPath);

        std::printf("round %d: ours %.1f MiB/s, curl %.1f MiB/s, curl then fsync %.1f MiB/s\n",
                    round, MiBPerSecond(size, ours), MiBPerSecond(size, curl),
                    MiBPerSecond(size, curlDurable));
    }

    // listen_after_bind returns only once the server is stopped, so joining first would hang.
    server.stop();
    serverThread.join();
    if (flags.dir.empty())
        std::filesystem::remove_all(dir);
    // One failed round is enough to withhold the summary.
    if (failures > 0 || bestOurs > 1e299 || bestCurl > 1e299)
        return 1;

    const double oursRate = MiBPerSecond(size, bestOurs);
    const double curlRate = MiBPerSecond(size, bestCurl);
    const double curlDurableRate = MiBPerSecond(size, bestCurlDurable);
    // Both rates share one size, so this is curl's best durable time over ours: 1.9 s against 2.0
    // s gives 0.95, which meets the goal.
    const double ratio = oursRate / curlDurableRate;
    const double peakMiB = static_cast<double>(peakAboveBaselineKiB) / 1024.0;
    std::printf("ours (HttpClient, streamed to a file, fsync and rename): %.1f MiB/s\n", oursRate);
    std::printf("curl -s -o FILE URL: %.1f MiB/s\n", curlRate);
    std::printf("curl -s -o FILE URL, then fsync FILE: %.1f MiB/s\n", curlDurableRate);
    std::printf("ratio ours/curl without fsync: %.2f\n", oursRate / curlRate);
    std::printf("ratio ours/curl with the same fsync: %.2f (goal >= 0.9: %s)\n", ratio,
                ratio >= 0.9 ? "met" : "missed");
    std::printf("our peak memory above baseline: %.1f MiB (goal < 64 MiB: %s)\n", peakMiB,
                peakMiB < 64 ? "met" : "missed");
    // A missed goal shows only in the printed text; the exit status is still 0.
    return 0;
}
