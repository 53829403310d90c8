// The app's start against a version service whose reply is huge (100 MB of
// well-formed JSON by default), from a local content service in a separate
// process. Prints the app's peak resident memory for that start and for the
// same start with the normal reply, and the peak of curl fetching the huge
// reply, in the same run. Goal: the huge reply costs the app no more than its
// reply limit (1 MiB) and a read buffer above the normal start.
//
//   bench_service_reply [--mb N] [--app PATH] [--dir FOLDER]
//
// --app runs another build of the app (an older one, for a before-and-after
// figure); it needs --script.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace {

namespace fs = std::filesystem;

struct Flags {
    double mb = 100;
    std::string app = POMLARO_APP_BINARY;
    std::string dir;
};

Flags ParseFlags(int argc, char** argv) {
    Flags f;
    bench::ReadFlags(argc, argv,
                     {{"--mb", [&](const std::string& v) { f.mb = std::stod(v); }},
                      {"--app", [&](const std::string& v) { f.app = v; }},
                      {"--dir", [&](const std::string& v) { f.dir = v; }}},
                     "usage: bench_service_reply [--mb N] [--app PATH] [--dir FOLDER]");
    return f;
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A root whose version reply has `padBytes` of padding in a string.
fs::path MakeRoot(const fs::path& dir, size_t padBytes) {
    const fs::path root = dir / ("root-" + std::to_string(padBytes));
    std::ofstream out(root / "service" / "41" / "version.json", std::ios::binary);
    if (!out) {
        fs::create_directories(root / "service" / "41");
        out.open(root / "service" / "41" / "version.json", std::ios::binary);
    }
    out << R"({"Version": 24, "upDataURL": "https://store.example/app", "pad": ")";
    const std::string block(1 << 20, 'p');
    for (size_t left = padBytes; left > 0;) {
        const size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    out << "\"}";
    out.close();
    WriteText(root / "service" / "41" / "list.json",
              R"([{"Url": "${HOST}/content", "Path": "/units/01/", "use": true}])");
    return root;
}

// A content service on a free port; its address.
std::string StartService(const fs::path& root, const fs::path& log,
                         std::unique_ptr<bench::Child>& child) {
    fs::remove(log);
    bench::ChildOptions o;
    o.outputFile = log.string();
    child = std::make_unique<bench::Child>(
        std::vector<std::string>{POMLARO_CONTENT_SERVER, "--root", root.string(), "--port", "0"},
        o);
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(log);
        std::string word;
        int port = 0;
        if (in >> word >> port && word == "port" && port > 0)
            return "http://127.0.0.1:" + std::to_string(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::cerr << "the content service did not start\n";
    std::exit(1);
}

struct Run {
    double mib = 0;
    bool intro = false;
};

// The app's start, headless, until "Intro" has loaded.
Run StartApp(const Flags& f, const fs::path& dir, const std::string& service) {
    const fs::path data = dir / "data";
    fs::remove_all(data);
    const fs::path script = dir / "until-intro.json";
    WriteText(script, R"({"steps": [{"waitScene": "Intro", "timeout": 120}]})");
    const auto run = bench::RunChild(
        {f.app, "--headless", "--online", "--data-dir", data.string(), "--service-host", service,
         "--script", script.string(), "--script-out", dir.string()},
        bench::ChildOutput::Discard);
    return {run.peakKiB / 1024.0, run.exitCode == 0};
}

}  // namespace

int main(int argc, char** argv) {
    const Flags f = ParseFlags(argc, argv);
    const fs::path dir = f.dir.empty() ? fs::temp_directory_path() /
                                             ("bench-service-reply-" + std::to_string(getpid()))
                                       : fs::path(f.dir);
    fs::create_directories(dir);
    const size_t hugeBytes = static_cast<size_t>(f.mb * 1e6);

    std::unique_ptr<bench::Child> service;
    const std::string normalUrl = StartService(MakeRoot(dir, 0), dir / "normal.log", service);
    const Run normal = StartApp(f, dir, normalUrl);
    service.reset();

    const std::string hugeUrl = StartService(MakeRoot(dir, hugeBytes), dir / "huge.log", service);
    const Run huge = StartApp(f, dir, hugeUrl);
    const auto curl = bench::RunChild(
        {"curl", "-s", "-o", "/dev/null", hugeUrl + "/service/version.aspx?appid=41"},
        bench::ChildOutput::Discard);
    service.reset();

    std::printf("app start, normal version reply:      peak %8.1f MiB%s\n", normal.mib,
                normal.intro ? "" : " (did not reach Intro)");
    std::printf("app start, %.0f MB version reply:      peak %8.1f MiB%s\n", f.mb, huge.mib,
                huge.intro ? "" : " (did not reach Intro)");
    std::printf("curl, the same reply to /dev/null:    peak %8.1f MiB\n", curl.peakKiB / 1024.0);
    std::printf(
        "the huge reply's cost: %.1f MiB above the normal start (goal: < 4 MiB); "
        "app/curl peak ratio %.2f\n",
        huge.mib - normal.mib, curl.peakKiB > 0 ? huge.mib * 1024.0 / curl.peakKiB : 0.0);
    if (f.dir.empty())
        fs::remove_all(dir);
    return normal.intro && huge.intro ? 0 : 1;
}
