// Writes sample content for the local content service:
//
//   ROOT/service/APPID/version.json   reply of the version service
//   ROOT/service/APPID/list.json      reply of the unit-list service
//   ROOT/content/units/UU/AssetBundleInfo_N.txt   with each chapter's SHA-256
//   ROOT/content/units/UU/PL_03_UU_Chapter_CC.mp4
//   ROOT/content/units/UU/TS_01_UU_unit.bundle    with --bundles
//
// "${HOST}" in the service replies is replaced by the server with its own
// base URL. Each unit's list entry has "Url" "${HOST}/content" and "Path"
// "/units/UU/", so Url + Path + name is the address of a unit file.
//
// The videos are made with the ffmpeg command-line tool: H.264 and AAC, a
// plain background with the unit and chapter number drawn on it and a tone.
// With --long-mib N they are N MiB of incompressible video each instead,
// for download benchmarks. A unit's bundle (a picture scene of the unit
// with a button that plays a sound) is not listed in its info file: the app
// does not download it; tests and tours put it into a unit folder.

#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/content-gen/UnitBundle.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tools::D2;

constexpr int kUnits = 11;
static_assert(std::size(tools::kUnitColours) == kUnits);
constexpr int kChapters = 3;

struct Options {
    fs::path root;
    std::string ffmpeg = "ffmpeg";
    std::string font = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";
    int appId = 41;
    int appVersion = 24;
    int contentVersion = 1;
    double seconds = 3;
    // Units whose chapters have a length of their own.
    std::map<int, double> unitSeconds;
    double longMiB = 0;  // 0: short sample videos
    std::set<int> units;
    int jobs = 4;
    bool bundles = false;
};

const char kUsage[] =
    "usage: content-gen --out ROOT [options]\n"
    "  --units LIST        units to write videos for, e.g. 1,3,7 or 1-11 (default all)\n"
    "  --seconds S         length of each chapter video (default 3)\n"
    "  --unit-seconds U=S  length of unit U's chapter videos instead (repeatable)\n"
    "  --long-mib N        make each chapter video about N MiB of noisy video instead\n"
    "  --content-version V the version in every unit's info file (default 1)\n"
    "  --app-id N          the app id the service folders are named after (default 41)\n"
    "  --app-version N     the version the version service reports (default 24)\n"
    "  --ffmpeg PATH       the ffmpeg program (default: ffmpeg from PATH)\n"
    "  --font FILE         the font for the drawn numbers\n"
    "  --jobs N            ffmpeg runs at once (default 4)\n"
    "  --bundles           also write each unit's bundle TS_01_UU_unit.bundle\n";

[[noreturn]] void Usage(const std::string& error) {
    std::cerr << "content-gen: " << error << "\n" << kUsage;
    std::exit(2);
}

std::set<int> ParseUnits(const std::string& text) {
    std::set<int> out;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, ',')) {
        const size_t dash = piece.find('-');
        int from = 0, to = 0;
        try {
            from = std::stoi(piece.substr(0, dash));
            to = dash == std::string::npos ? from : std::stoi(piece.substr(dash + 1));
        } catch (const std::exception&) {
            Usage("--units: not a unit list: " + text);
        }
        if (from < 1 || to > kUnits || from > to)
            Usage("--units: units are 1 to 11: " + text);
        for (int u = from; u <= to; ++u)
            out.insert(u);
    }
    return out;
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage(a + " needs a value");
            return argv[++i];
        };
        auto number = [&](const std::string& v) {
            try {
                size_t used = 0;
                double d = std::stod(v, &used);
                if (used != v.size() || d < 0)
                    throw std::invalid_argument(v);
                return d;
            } catch (const std::exception&) {
                Usage(a + ": not a number: " + v);
            }
        };
        if (a == "--out") {
            o.root = next();
        } else if (a == "--units") {
            o.units = ParseUnits(next());
        } else if (a == "--seconds") {
            o.seconds = number(next());
        } else if (a == "--unit-seconds") {
            const std::string v = next();
            const size_t eq = v.find('=');
            if (eq == std::string::npos)
                Usage("--unit-seconds takes UNIT=SECONDS: " + v);
            const std::set<int> unit = ParseUnits(v.substr(0, eq));
            const double length = number(v.substr(eq + 1));
            if (length <= 0)
                Usage("--unit-seconds: the seconds must be above 0: " + v);
            for (int u : unit)
                o.unitSeconds[u] = length;
        } else if (a == "--long-mib") {
            o.longMiB = number(next());
        } else if (a == "--content-version") {
            o.contentVersion = static_cast<int>(number(next()));
        } else if (a == "--app-id") {
            o.appId = static_cast<int>(number(next()));
        } else if (a == "--app-version") {
            o.appVersion = static_cast<int>(number(next()));
        } else if (a == "--ffmpeg") {
            o.ffmpeg = next();
        } else if (a == "--font") {
            o.font = next();
        } else if (a == "--jobs") {
            o.jobs = std::max(1, static_cast<int>(number(next())));
        } else if (a == "--bundles") {
            o.bundles = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else {
            Usage("unknown argument " + a);
        }
    }
    if (o.root.empty())
        Usage("--out is required");
    if (o.seconds <= 0)
        Usage("--seconds must be above 0");
    if (o.units.empty()) {
        for (int u = 1; u <= kUnits; ++u)
            o.units.insert(u);
    }
    return o;
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    const fs::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, path);
}

std::string VideoName(int unit, int chapter) {
    return "PL_03_" + D2(unit) + "_Chapter_" + D2(chapter) + ".mp4";
}

// The SHA-256 of a file as 64 hex digits.
std::string Sha256Hex(const fs::path& path) {
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx(EVP_MD_CTX_new());
    std::ifstream in(path, std::ios::binary);
    if (!ctx || !in || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot hash " + path.string());
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(in.gcount()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The info file, with the digest of each chapter in its "Sha256" section
// (which older readers pass by).
std::string InfoFile(int unit, int version, const fs::path& dir) {
    std::string text = "[VerSion]\r\nver = " + std::to_string(version) + "\r\n[Files]\r\n";
    for (int c = 1; c <= kChapters; ++c) {
        text += std::to_string(c) + " = " + VideoName(unit, c) + "\r\n";
    }
    text += "[Sha256]\r\n";
    for (int c = 1; c <= kChapters; ++c)
        text += VideoName(unit, c) + " = " + Sha256Hex(dir / VideoName(unit, c)) + "\r\n";
    return text;
}

std::string ListJson() {
    std::string text = "[\n";
    for (int u = 1; u <= kUnits; ++u) {
        text +=
            "  {\"Url\": \"${HOST}/content\", \"Path\": \"/units/" + D2(u) + "/\", \"use\": true}";
        text += u < kUnits ? ",\n" : "\n";
    }
    return text + "]\n";
}

// Runs a program with its arguments, no shell; throws on a failed run.
void Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (int err = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ); err != 0) {
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(err));
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const auto& a : args)
            line += " " + a;
        throw std::runtime_error("failed:" + line);
    }
}

// One chapter video, written next to its target and renamed into place.
void MakeVideo(const Options& o, int unit, int chapter, const fs::path& target) {
    const fs::path tmp = target.parent_path() / ("." + target.filename().string() + ".part.mp4");
    // Each unit has its own colour and each chapter its own pitch.
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%06X",
                  static_cast<unsigned>(tools::kUnitColours[unit - 1]));
    const int tone = 330 + 110 * chapter;
    const bool noisy = o.longMiB > 0;
    const std::string size = noisy ? "640x360" : "320x180";
    // Long videos run until ffmpeg's size limit stops them.
    const auto own = o.unitSeconds.find(unit);
    const double length = own == o.unitSeconds.end() ? o.seconds : own->second;
    const std::string seconds = noisy ? "36000" : std::to_string(length);
    std::string draw = "drawtext=fontfile='" + o.font + "':text='" + D2(unit) + "-" + D2(chapter) +
                       "':fontsize=" + (noisy ? "120" : "72") +
                       ":fontcolor=white:borderw=4:x=(w-tw)/2:y=(h-th)/2" + (noisy ? "" : "-14");
    if (!noisy) {
        // The whole second under it, above where the chapter screen's bars
        // sit, so that a seek or a preview shows where it landed.
        draw += ",drawtext=fontfile='" + o.font +
                "':text='%{eif\\:t\\:d}':fontsize=28:fontcolor=white:borderw=2:x=(w-tw)/2:"
                "y=h/2+30";
    }
    std::vector<std::string> args = {
        o.ffmpeg,
        "-nostdin",
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        "color=c=" + std::string(colour) + ":s=" + size + ":r=25:d=" + seconds,
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=" + std::to_string(tone) + ":sample_rate=44100:duration=" + seconds};
    if (noisy) {
        args.insert(args.end(), {"-vf", "noise=alls=100:allf=t," + draw, "-c:v", "libx264",
                                 "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p"});
        const auto limit = static_cast<long long>(o.longMiB * 1024 * 1024);
        args.insert(args.end(), {"-fs", std::to_string(limit)});
    } else {
        // A key frame every second, as streamed videos have them: seek
        // previews show the key frame nearest the finger.
        args.insert(args.end(), {"-vf", draw, "-c:v", "libx264", "-preset", "veryfast", "-crf",
                                 "30", "-g", "25", "-pix_fmt", "yuv420p"});
    }
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k", "-ac", "1", "-shortest", "-movflags",
                             "+faststart", tmp.string()});
    if (noisy) {
        // -fs stops the muxer early; faststart would rewrite the whole file.
        args.erase(std::find(args.begin(), args.end(), "-movflags"), args.end() - 1);
    }
    Run(args);
    fs::rename(tmp, target);
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    try {
        const fs::path service = o.root / "service" / std::to_string(o.appId);
        WriteText(service / "version.json", "{\"Version\": " + std::to_string(o.appVersion) +
                                                ", \"upDataURL\": \"${HOST}/store/pomlaro\"}\n");
        WriteText(service / "list.json", ListJson());

        struct Job {
            int unit, chapter;
            fs::path target;
        };
        std::vector<Job> jobs;
        for (int u : o.units) {
            const fs::path dir = o.root / "content" / "units" / D2(u);
            // ffmpeg writes into the folder but does not make it.
            fs::create_directories(dir);
            for (int c = 1; c <= kChapters; ++c)
                jobs.push_back({u, c, dir / VideoName(u, c)});
            if (o.bundles)
                tools::WriteUnitBundle(u, dir);
        }

        std::mutex mutex;
        size_t nextJob = 0;
        std::string firstError;
        auto worker = [&] {
            for (;;) {
                Job job;
                {
                    std::lock_guard lock(mutex);
                    if (nextJob == jobs.size() || !firstError.empty())
                        return;
                    job = jobs[nextJob++];
                }
                try {
                    MakeVideo(o, job.unit, job.chapter, job.target);
                } catch (const std::exception& e) {
                    std::lock_guard lock(mutex);
                    if (firstError.empty())
                        firstError = e.what();
                }
            }
        };
        std::vector<std::thread> threads;
        for (int i = 0; i < std::min<int>(o.jobs, static_cast<int>(jobs.size())); ++i) {
            threads.emplace_back(worker);
        }
        for (auto& t : threads)
            t.join();
        if (!firstError.empty())
            throw std::runtime_error(firstError);
        // Written once the chapters are there: it carries their digests.
        for (int u : o.units) {
            const fs::path dir = o.root / "content" / "units" / D2(u);
            WriteText(dir / ("AssetBundleInfo_" + std::to_string(u) + ".txt"),
                      InfoFile(u, o.contentVersion, dir));
        }
    } catch (const std::exception& e) {
        std::cerr << "content-gen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
