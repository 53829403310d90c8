// content-pack: a content root from a publisher's folder of chapter videos
// (see README, "Publishing your own videos"); --check checks a root instead.
#include <unistd.h>

#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "tools/content-pack/Packer.h"
#include "tools/content-pack/RootCheck.h"

namespace {

// Turns the command line into PackOptions and runs either Pack or, with --check, CheckRoot.
// Options are read in one pass, and two small lambdas fetch and check their values, ending the
// program with status 2 on a bad one. Results go to standard output and progress to standard
// error, so the two can be separated. Pack reports failure by an exception, which becomes status
// 1.
const char* kUsage =
    "usage: content-pack --from DIR --out ROOT [--app-version N] [--host URL] [options]\n"
    "       content-pack --check ROOT [--json]\n"
    "  --from DIR         the publisher's folder: UU/1.mp4 2.mp4 3.mp4 (any video\n"
    "                     format), optional UU/bundle/, optional units.json\n"
    "  --out ROOT         the content root to write (replaced at once when done)\n"
    "  --app-version N    the version the version service reports (default 24)\n"
    "  --app-id N         the app id of the service folders (default 41)\n"
    "  --host URL         where the app reaches the root, http(s)://HOST[:PORT]\n"
    "                     (default: \"${HOST}\", filled in by the development hosts)\n"
    "  --ffmpeg PATH      the ffmpeg program for conversions (default: ffmpeg)\n"
    "  --preset NAME      x264's speed preset for conversions (default medium)\n"
    "  --crf N            x264's quality for conversions (default 21)\n"
    "  --quiet            no progress\n";

// Accepts text only if all of it is a non-negative number that fits an int. "21x" stops before the
// end, "-1" is parsed but refused, and empty or too large text sets ec. out may already be changed
// when this returns false, so callers must not go on with it.
bool Number(const std::string& text, int& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    tools::pack::PackOptions o;
    std::string check;
    bool json = false, quiet = false;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the value, so the loop's own step then goes past it; each call consumes
        // one argument. Refusing empty values lets an empty check, from or out mean "not given"
        // further down.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                std::cerr << "content-pack: " << a << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return args[++i];
        };
        // value() is called once and kept, as a second call would take the next argument too. A
        // refused number ends the program, so a half-set option is never used.
        auto number = [&](int& out) {
            const std::string v = value();
            if (!Number(v, out)) {
                std::cerr << "content-pack: " << a << " needs a whole number\n";
                std::exit(2);
            }
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--from") {
            o.from = value();
        } else if (a == "--out") {
            o.out = value();
        } else if (a == "--host") {
            o.host = value();
        } else if (a == "--ffmpeg") {
            o.ffmpeg = value();
        } else if (a == "--preset") {
            o.preset = value();
        } else if (a == "--app-version") {
            number(o.appVersion);
        } else if (a == "--app-id") {
            number(o.appId);
        } else if (a == "--crf") {
            number(o.crf);
        } else if (a == "--check") {
            check = value();
        } else if (a == "--json") {
            json = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else {
            std::cerr << "content-pack: unknown option " << a << "\n" << kUsage;
            return 2;
        }
    }
    // --check wins over packing: --from, --out and the other packing options are then ignored.
    // --json has an effect only here.
    if (!check.empty()) {
        const auto report = tools::pack::CheckRoot(check);
        std::cout << (json ? tools::pack::ReportJson(report) : tools::pack::ReportTable(report));
        return report.Count(tools::pack::Problem::Level::Error) ? 1 : 0;
    }
    if (o.from.empty() || o.out.empty()) {
        std::cerr << "content-pack: --from and --out are needed\n" << kUsage;
        return 2;
    }
    if (!quiet) {
        o.progress = &std::cerr;
        // Descriptor 2 is standard error, where the progress goes; bars are asked for only when
        // that is a terminal, not a file or pipe.
        o.bars = ::isatty(2);
    }
    try {
        const auto result = tools::pack::Pack(o);
        using A = tools::pack::PackedFile::Action;
        for (const auto& f : result.files) {
            // The three words are padded to ten characters, so the source names line up.
            std::cout << (f.action == A::Kept     ? "kept      "
                          : f.action == A::Copied ? "copied    "
                                                  : "converted ")
                      << f.source << " -> " << f.target;
            // The first reason opens the bracket and later ones follow a semicolon: two reasons a
            // and b print as " (a; b)", and none prints no bracket at all.
            for (size_t k = 0; k < f.why.size(); ++k)
                std::cout << (k ? "; " : " (") << f.why[k];
            std::cout << (f.why.empty() ? "" : ")") << "\n";
        }
        std::cout << result.Count(A::Converted) << " converted, " << result.Count(A::Copied)
                  << " copied, " << result.Count(A::Kept) << " kept; the root is " << o.out << "\n";
    } catch (const std::exception& e) {
        std::cerr << "content-pack: " << e.what() << "\ncontent-pack: " << o.out
                  << " is left as it was\n";
        return 1;
    }
    return 0;
}
