// Bytes fetched to finish a chapter whose transfer broke off. The content
// service (in this process) drops the connection once 90 % of the first
// chapter is sent; the app is then started anew on the same data folder and
// the unit pressed again. The bytes the service sent for that chapter over
// both presses, against the chapter's size, are our figure (goal: at most
// 1.05). The curl command-line tool does the same in the same run: the same
// break, then `curl -C -` to go on.
//
//   bench_resume_download [--mib N] [--break-at F] [--dir FOLDER]
//
// The chapter videos (N MiB each, default 300) are made once by content-gen
// into FOLDER/content and kept for later runs.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "BenchApp.h"
#include "BenchSupport.h"
#include "app/Script/Init_Main.h"
#include "engine/core/Engine.h"
#include "engine/runtime/Runtime.h"
#include "tools/content-server/ContentServer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUnit = 1;

struct Flags {
    double mib = 300;
    double breakAt = 0.9;
    std::string dir;
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(argc, argv,
                     {{"--mib", [&](const std::string& v) { f.mib = std::stod(v); }},
                      {"--break-at", [&](const std::string& v) { f.breakAt = std::stod(v); }},
                      {"--dir", [&](const std::string& v) { f.dir = v; }}},
                     "usage: bench_resume_download [--mib N] [--break-at F] [--dir FOLDER]");
    if (f.breakAt <= 0 || f.breakAt >= 1) {
        std::cerr << "--break-at must lie between 0 and 1\n";
        std::exit(2);
    }
    if (f.dir.empty())
        f.dir = std::string(POMLARO_BINARY_DIR) + "/bench-unit-download";
    return f;
}

// One press on unit 1 in a freshly started app; true when it opened the
// unit screen, false when the download ended without it.
bool PressOnce(const std::string& dataDir, const std::string& host) {
    auto runtime = bench::StartApp(dataDir, host);
    if (!runtime)
        return false;
    engine::Engine& e = runtime->engine();
    auto& scenes = e.scenes();
    if (!scenes.LoadSceneNow("Main"))
        return false;
    e.RunFrame();
    e.RunFrame();
    auto* screen = app::Init_Main::Instance();
    if (!screen || screen->UnitButtonList.size() < kUnit || !screen->DM) {
        std::cerr << "the main screen did not start\n";
        return false;
    }
    screen->book_button_click(screen->UnitButtonList[kUnit - 1].Get());
    bench::RunUntil(
        e, [&] { return screen->Downloading(); }, 30);
    bench::RunUntil(
        e,
        [&] {
            return scenes.ActiveScene().name() == "Unit" || !app::Init_Main::Instance() ||
                   !app::Init_Main::Instance()->Downloading();
        },
        900);
    return scenes.ActiveScene().name() == "Unit";
}

bool SameFile(const std::string& a, const std::string& b) {
    return bench::RunChild({"cmp", "-s", a, b}).exitCode == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const Flags flags = ParseFlags(argc, argv);
    const std::string root = flags.dir + "/content";
    const auto names = bench::LongUnitOne(POMLARO_CONTENT_GEN, root, flags.mib);
    if (names.empty())
        return 1;
    const std::string remote = "/content/units/01/" + names[0];
    const std::string served = root + remote;
    const uint64_t size = fs::file_size(served);
    const auto breakAt = static_cast<size_t>(static_cast<double>(size) * flags.breakAt);

    tools::ContentServerOptions options;
    options.root = root;
    tools::ContentServer server(options);
    server.Start();
    const std::string host = server.BaseUrl();
    auto breakOnce = [&] {
        tools::FaultRule cut;
        cut.path = remote;
        cut.dropAfterBytes = breakAt;
        cut.times = 1;
        server.SetRule(cut);
    };
    std::printf("%s: %.1f MiB, cut off after %.0f %% (%zu bytes), from %s\n", names[0].c_str(),
                static_cast<double>(size) / (1 << 20), flags.breakAt * 100, breakAt, host.c_str());

    // Ours: a press that breaks, a restart, a press that finishes.
    const std::string dataDir = flags.dir + "/resume-data";
    fs::remove_all(dataDir);
    breakOnce();
    if (PressOnce(dataDir, host)) {
        std::cerr << "the first press was not cut off\n";
        return 1;
    }
    const uint64_t firstPress = server.BytesSent(remote);
    if (!PressOnce(dataDir, host)) {
        std::cerr << "the second press did not finish the unit\n";
        return 1;
    }
    const uint64_t ours = server.BytesSent(remote);
    if (!SameFile(dataDir + "/01/" + names[0], served)) {
        std::cerr << "our finished chapter differs from the served one\n";
        return 1;
    }
    fs::remove_all(dataDir);

    // curl: the same break, then a resumed transfer into the same file.
    server.ClearRequests();
    const std::string curlFile = flags.dir + "/resume-curl.mp4";
    fs::remove(curlFile);
    breakOnce();
    bench::RunChild({"curl", "-s", "-f", "-o", curlFile, host + remote});
    const int rc =
        bench::RunChild({"curl", "-s", "-f", "-C", "-", "-o", curlFile, host + remote}).exitCode;
    const uint64_t curl = server.BytesSent(remote);
    if (rc != 0 || !SameFile(curlFile, served)) {
        std::cerr << "curl did not finish the chapter (exit code " << rc << ")\n";
        return 1;
    }
    fs::remove(curlFile);
    server.Stop();

    const double oursRatio = static_cast<double>(ours) / static_cast<double>(size);
    const double curlRatio = static_cast<double>(curl) / static_cast<double>(size);
    std::printf(
        "ours: %llu bytes sent for the chapter (%llu before the break), %.3f x its size "
        "(goal <= 1.05: %s)\n",
        static_cast<unsigned long long>(ours), static_cast<unsigned long long>(firstPress),
        oursRatio, oursRatio <= 1.05 ? "met" : "missed");
    std::printf("curl -C -: %llu bytes, %.3f x its size\n", static_cast<unsigned long long>(curl),
                curlRatio);
    std::printf("ratio ours/curl in bytes fetched: %.3f\n", oursRatio / curlRatio);
    return 0;
}
