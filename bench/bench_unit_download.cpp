// Downloads a unit through the main screen, the way a press on its tile
// does, from a local content service in a separate process, and fetches the
// same three files with the curl command-line tool in the same run. Prints
// both throughputs, their ratio (goal: ours/curl >= 0.9) and the app's peak
// memory above its idle figure during the download (goal: < 64 MiB).
//
//   bench_unit_download [--mib N] [--rounds N] [--dir FOLDER]
//
// The chapter videos (N MiB each, default 300) are made once by content-gen
// into FOLDER/content and kept for later runs.

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchApp.h"
#include "BenchSupport.h"
#include "app/Script/DataManager.h"
#include "app/Script/Init_Main.h"
#include "engine/core/Engine.h"
#include "engine/runtime/Runtime.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A forked child serves the content folder over HTTP and reports its port through a pipe, while
// the parent hosts the app in its own process and drives it frame by frame. Each round clears the
// unit's files, clicks the unit button, runs frames until the "Unit" scene is active, then has
// curl fetch the same files. A download counts only if the sizes on disk add up to the expected
// total. The best time of each client and the largest memory rise feed the final figures, which
// are printed only when no round failed.
constexpr int kUnit = 1;

struct Flags {
    double mib = 300;
    int rounds = 2;
    std::string dir;
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(argc, argv,
                     {{"--mib", [&](const std::string& v) { f.mib = std::stod(v); }},
                      {"--rounds", [&](const std::string& v) { f.rounds = bench::Rounds(v); }},
                      {"--dir", [&](const std::string& v) { f.dir = v; }}},
                     "usage: bench_unit_download [--mib N] [--rounds N] [--dir FOLDER]");
    if (f.dir.empty())
        f.dir = std::string(POMLARO_BINARY_DIR) + "/bench-unit-download";
    return f;
}

using bench::MiBPerSecond;
using bench::StatusKiB;

// The exit code of a command run to its end.
int Spawn(const std::vector<std::string>& args) {
    return bench::RunChild(args).exitCode;
}

// A file that cannot be opened gives an empty string, so a JSON request for an unknown appid gets
// an empty body, not a 404.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The content service, streaming files from disk in pieces, so that the
// server costs the same for both clients. Runs in a child process; writes
// its port into the pipe and serves until killed.
[[noreturn]] void ServeContent(const std::string& root, int portPipe) {
    httplib::Server server;
    const int port = server.bind_to_any_port("127.0.0.1");
    const std::string host = "http://127.0.0.1:" + std::to_string(port);
    auto service = [&](const std::string& file) {
        // `file` is copied because the parameter dies when `service` returns; `root` and `host`
        // can stay references because ServeContent never returns.
        return [&, file](const httplib::Request& req, httplib::Response& res) {
            // With appid=41 and "/list.json" this reads root/service/41/list.json.
            std::string body = Slurp(root + "/service/" + req.get_param_value("appid") + file);
            for (size_t at = body.find("${HOST}"); at != std::string::npos;
                 at = body.find("${HOST}", at)) {
                // 7 is the length of "${HOST}". The search resumes at the replaced spot and still
                // ends, because the host address does not contain the placeholder.
                body.replace(at, 7, host);
            }
            res.set_content(body, "application/json");
        };
    };
    server.Get("/service/version.aspx", service("/version.json"));
    server.Get("/service/list.aspx", service("/list.json"));
    server.Get("/content/.*", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string path = root + req.path;
        struct stat st {};
        if (req.path.find("..") != std::string::npos || ::stat(path.c_str(), &st) != 0) {
            res.status = 404;
            return;
        }
        // The descriptor is shared by the provider, which runs many times per response, and the
        // releaser, which closes it once the response is over.
        auto fd = std::make_shared<int>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        res.set_content_provider(
            static_cast<size_t>(st.st_size), "application/octet-stream",
            [fd](size_t offset, size_t length, httplib::DataSink& sink) {
                // One call sends at most 256 KiB, so memory stays small whatever the file size: a
                // 1 MiB file takes four calls if the reads come back full. pread takes the offset
                // from the call, so no file position is kept between calls. A failed or empty read
                // returns false, which ends the transfer.
                std::vector<char> buf(std::min<size_t>(length, 256 * 1024));
                const ssize_t n = ::pread(*fd, buf.data(), buf.size(), static_cast<off_t>(offset));
                return n > 0 && sink.write(buf.data(), static_cast<size_t>(n));
            },
            [fd](bool) { ::close(*fd); });
    });
    // The port is bound before it is written, so the parent learns the one the server really
    // holds.
    if (::write(portPipe, &port, sizeof port) != sizeof port)
        _exit(1);
    ::close(portPipe);
    server.listen_after_bind();
    // _exit skips the exit handlers and stdio buffers that the child copied from the parent.
    _exit(0);
}

// Stops and reaps the service on every return from main. The pid > 0 test matters: kill with 0 or
// -1 would signal a whole group of processes instead of one child.
struct Server {
    pid_t pid = -1;
    int port = -1;
    ~Server() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Set before the fork so that the service inherits it: a write to a closed connection then
    // returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    const Flags flags = ParseFlags(argc, argv);
    const std::string root = flags.dir + "/content";
    // The folder "01" is spelled out here and in the data paths below, so kUnit cannot change
    // alone.
    const std::string unitDir = root + "/content/units/01";
    const std::vector<std::string> names = bench::LongUnitOne(POMLARO_CONTENT_GEN, root, flags.mib);
    if (names.empty())
        return 1;
    uint64_t total = 0;
    for (const auto& n : names)
        total += fs::file_size(unitDir + "/" + n);

    int fds[2];
    if (::pipe(fds) != 0)
        return 1;
    Server server;
    // Forked before the app starts, so the child holds no copy of the app's runtime.
    server.pid = fork();
    if (server.pid == 0) {
        ::close(fds[0]);
        ServeContent(root, fds[1]);
    }
    ::close(fds[1]);
    // The parent has closed its write end, so if the fork failed or the child died early this read
    // meets end of file instead of waiting forever.
    if (::read(fds[0], &server.port, sizeof server.port) != sizeof server.port) {
        std::cerr << "the content service did not start\n";
        return 1;
    }
    ::close(fds[0]);
    const std::string host = "http://127.0.0.1:" + std::to_string(server.port);
    std::cout << "unit 1: 3 files, " << static_cast<double>(total) / (1 << 20)
              << " MiB in all, from " << host << ", " << flags.rounds << " rounds\n";

    const std::string dataDir = flags.dir + "/data";
    const std::string curlDir = flags.dir + "/curl";
    fs::remove_all(dataDir);
    fs::create_directories(curlDir);

    auto runtime = bench::StartApp(dataDir, host);
    if (!runtime)
        return 1;
    engine::Engine& e = runtime->engine();
    auto& scenes = e.scenes();

    // Larger than any real time, so the first good round replaces them.
    double bestOurs = 1e300, bestCurl = 1e300, bestCurlPlain = 1e300;
    uint64_t peakKiB = 0;
    int failures = 0;
    for (int round = 1; round <= flags.rounds; ++round) {
        if (!scenes.LoadSceneNow("Main"))
            return 1;
        e.RunFrame();
        e.RunFrame();
        auto* screen = app::Init_Main::Instance();
        // The list must hold at least kUnit buttons, since unit 1 is read at index 0.
        if (!screen || screen->UnitButtonList.size() < kUnit || !screen->DM) {
            std::cerr << "the main screen did not start\n";
            return 1;
        }
        // Every round fetches the unit anew.
        screen->DM->DownLoadState[kUnit - 1] = 0;
        // Files left from the last round would also satisfy the size check below.
        for (const auto& n : names)
            fs::remove(dataDir + "/01/" + n);
        ::sync();
        // The peak is reset before the idle figure is read, so VmHWM later covers this download
        // and not an earlier round or curl's turn.
        bench::ResetPeakMemory();
        const uint64_t idle = StatusKiB("VmRSS");
        const auto t0 = Clock::now();
        screen->book_button_click(screen->UnitButtonList[kUnit - 1].Get());
        const bool opened = bench::RunUntil(
            e, [&] { return scenes.ActiveScene().name() == "Unit"; }, 600);
        const double ours = std::chrono::duration<double>(Clock::now() - t0).count();
        const uint64_t peak = StatusKiB("VmHWM");
        // The values are unsigned, so a peak below idle counts as 0 instead of wrapping. Idle
        // 200000 KiB and peak 230000 KiB give 30000 KiB, about 29.3 MiB.
        peakKiB = std::max(peakKiB, peak > idle ? peak - idle : 0);
        uint64_t got = 0;
        for (const auto& n : names) {
            std::error_code ec;
            // For a missing file this overload returns the unsigned form of -1 instead of
            // throwing: with three files of 100 bytes and one missing, the sum is 199, not 300,
            // and the round fails.
            got += fs::file_size(dataDir + "/01/" + n, ec);
        }
        if (!opened || got != total) {
            std::cerr << "round " << round << ": the download did not finish\n";
            ++failures;
        } else {
            bestOurs = std::min(bestOurs, ours);
        }

        // curl, file after file; our files are on disk when the download
        // ends, so curl's are flushed too, and timed with and without that.
        ::sync();
        // The clock starts after the sync, so the app's leftover writes are not charged to curl.
        const auto t1 = Clock::now();
        bool curlOk = true;
        double curlPlain = 0;
        for (const auto& n : names) {
            const std::string out = curlDir + "/" + n;
            const auto f0 = Clock::now();
            // After one failure the remaining files are skipped. With -f an HTTP error gives a
            // failing exit code instead of a saved error page.
            curlOk = curlOk &&
                     Spawn({"curl", "-s", "-f", "-o", out, host + "/content/units/01/" + n}) == 0;
            // Stops before the fsync, while the time since t1 includes it.
            curlPlain += std::chrono::duration<double>(Clock::now() - f0).count();
            if (fs::exists(out))
                curlOk = curlOk && bench::FsyncFile(out);
        }
        const double curl = std::chrono::duration<double>(Clock::now() - t1).count();
        if (!curlOk) {
            std::cerr << "round " << round << ": curl failed\n";
            ++failures;
        } else {
            bestCurl = std::min(bestCurl, curl);
            bestCurlPlain = std::min(bestCurlPlain, curlPlain);
        }
        for (const auto& n : names)
            fs::remove(curlDir + "/" + n);
        std::printf("round %d: ours %.1f MiB/s (%.2f s), curl %.1f MiB/s (%.2f s)\n", round,
                    MiBPerSecond(total, ours), ours, MiBPerSecond(total, curl), curl);
    }
    // Done before the failure check, so the downloaded unit goes after failed runs too.
    fs::remove_all(dataDir + "/01");
    if (failures > 0)
        return 1;

    // The two best times may come from different rounds. At the same byte total, 2.0 s for ours
    // and 1.9 s for curl give 0.95, which meets the goal.
    const double ratio = MiBPerSecond(total, bestOurs) / MiBPerSecond(total, bestCurl);
    const double peakMiB = static_cast<double>(peakKiB) / 1024.0;
    std::printf("ours (main screen download, streamed, flushed, renamed): %.1f MiB/s\n",
                MiBPerSecond(total, bestOurs));
    std::printf("curl -s -f -o FILE URL, then fsync, per file: %.1f MiB/s\n",
                MiBPerSecond(total, bestCurl));
    std::printf("curl -s -f -o FILE URL, per file, without fsync: %.1f MiB/s\n",
                MiBPerSecond(total, bestCurlPlain));
    std::printf("ratio ours/curl without its fsync: %.2f\n",
                MiBPerSecond(total, bestOurs) / MiBPerSecond(total, bestCurlPlain));
    std::printf("ratio ours/curl with the same fsync: %.2f (goal >= 0.9: %s)\n", ratio,
                ratio >= 0.9 ? "met" : "missed");
    std::printf("peak memory above idle during the download: %.1f MiB (goal < 64 MiB: %s)\n",
                peakMiB, peakMiB < 64 ? "met" : "missed");
    // A missed goal still exits with 0; only setup errors and failed rounds give 1.
    return 0;
}
