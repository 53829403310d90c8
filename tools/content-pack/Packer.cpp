/*
 * Turns a publisher's folder of unit videos into a root folder for a web server. Pack reads the
 * folder and the old root's state, hashes each source, and keeps outputs whose hash and settings
 * still match. The others are probed, copied or converted with ffmpeg, then played through. All of
 * it is built in a staging folder beside the root, which takes the root's place only at the end.
 * Order matters within a unit: the chapters' hashes go into the info file, and that file's hash
 * names the unit's folder.
 */
#include "tools/content-pack/Packer.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>

#include "app/Script/InitMedia.h"
#include "app/Script/ScreenCommon.h"
#include "app/Script/UnitDownload.h"
#include "tools/content-pack/Digest.h"
#include "tools/content-pack/PlayCheck.h"

// Handed to posix_spawnp so that ffmpeg runs with this process's environment.
extern char** environ;

namespace tools::pack {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Raised when what the packer writes changes, so that a rerun converts again.
constexpr int kProfileVersion = 1;
// Also the highest chapter number; ReadFolder reads a chapter as one digit, so this must stay at 9
// or below.
constexpr int kChapters = 3;

// Folder paths, state keys and messages share this form. Changing it would leave the old state's
// entries unmatched.
std::string D2(int n) {
    return app::screen::TwoDigits(n);
}

// A file that cannot be opened gives an empty text and no error, so a caller that must tell the
// two apart has to check first.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test brings out a failure to flush the last buffered bytes, such as on a
    // full disk.
    out.close();
    if (!out)
        throw PackError("cannot write " + path.string());
}

// 524288 gives "512 KiB" and 1572864 gives "1.5 MiB"; the unit changes at 1048576.
std::string Bytes(double bytes) {
    char text[32];
    if (bytes < 1048576.0)
        std::snprintf(text, sizeof text, "%.0f KiB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
    return text;
}

// Rounds to whole seconds and has no hours: 125.4 gives "2:05" and 3725 gives "62:05". A negative
// time counts as 0.
std::string Clock2(double seconds) {
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// A bar per file and one in all, in bytes of the files being processed.
class Progress {
  public:
    // A null stream makes the object silent. With bars one line is redrawn in place; without them
    // a new line is printed when a file reaches another quarter, which suits a log. The totals are
    // fixed here, so they must be known before the first Begin.
    Progress(std::ostream* out, bool bars, uintmax_t total, size_t files)
        : out_(out), bars_(bars), total_(total), files_(files), start_(Clock::now()) {}

    // Calls go Begin, Update as often as wanted, then End, for one file at a time, with Finish
    // after the last file or before an error is thrown. Setting lastQuarter_ to -1 makes the new
    // file's first line print.
    void Begin(const std::string& name, const std::string& what, uintmax_t bytes) {
        ++index_;
        name_ = name;
        what_ = what;
        fileBytes_ = bytes;
        fileDone_ = 0;
        lastQuarter_ = -1;
        Show(false);
    }
    // `fraction` of the current file done.
    void Update(double fraction) {
        // Without the clamp a fraction above 1 would push the bar past its 20 cells.
        fileDone_ = static_cast<uintmax_t>(std::clamp(fraction, 0.0, 1.0) * fileBytes_);
        Show(false);
    }
    void End() {
        fileDone_ = fileBytes_;
        // Quarter 4 is reached only at 100%, so if the last Update got there its line is already
        // out, and line mode would print it twice.
        const bool shown = lastQuarter_ == 4;
        if (bars_ || !shown)
            Show(true);
        done_ += fileBytes_;
        fileBytes_ = fileDone_ = 0;
    }
    void Finish() {
        // The bar's line has no newline of its own; without this one, later text would run on
        // behind it.
        if (out_ && bars_)
            *out_ << "\n" << std::flush;
    }

  private:
    void Show(bool ended) {
        if (!out_)
            return;
        // An empty file counts as done, which also avoids dividing by zero.
        const double file = fileBytes_ ? static_cast<double>(fileDone_) / fileBytes_ : 1.0;
        const int quarter = static_cast<int>(file * 4);
        // Going from 0.24 to 0.26 moves from quarter 0 to 1 and prints, while 0.26 and 0.49 share
        // quarter 1 and print once.
        if (!bars_ && !ended && quarter == lastQuarter_)
            return;
        lastQuarter_ = quarter;
        const double all = static_cast<double>(done_ + fileDone_);
        const double whole = total_ ? all / total_ : 1.0;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        std::string left = "--:--";
        // The time left assumes a steady rate: 10 s for the first 100 of 400 MiB gives 10 * 300 /
        // 100 = 30 s. The first 0.2 s are too short to judge by.
        if (all >= static_cast<double>(total_))
            left = Clock2(0);
        else if (all > 0 && elapsed > 0.2)
            left = Clock2(elapsed * (static_cast<double>(total_) - all) / all);
        std::string bar(20, '-');
        std::fill(bar.begin(), bar.begin() + static_cast<long>(std::lround(file * 20)), '#');
        char line[512];
        std::snprintf(line, sizeof line,
                      "[%zu/%zu] %-7s %-24s [%s] %3.0f%% %s of %s | all %3.0f%% %s of %s, %s left",
                      index_, files_, what_.c_str(), name_.c_str(), bar.c_str(), file * 100,
                      Bytes(static_cast<double>(fileDone_)).c_str(),
                      Bytes(static_cast<double>(fileBytes_)).c_str(), whole * 100,
                      Bytes(all).c_str(), Bytes(static_cast<double>(total_)).c_str(), left.c_str());
        // The carriage return goes back to the line's start, and the escape sequence clears what a
        // longer earlier line left behind.
        if (bars_)
            *out_ << "\r" << line << "\x1b[K" << std::flush;
        else
            *out_ << line << "\n" << std::flush;
    }

    std::ostream* out_;
    bool bars_;
    uintmax_t total_;
    size_t files_;
    Clock::time_point start_;
    size_t index_ = 0;
    std::string name_, what_;
    uintmax_t fileBytes_ = 0, fileDone_ = 0, done_ = 0;
    int lastQuarter_ = -1;
};

// Runs ffmpeg, reading its -progress lines from a pipe; its messages go to
// `errors`. Throws PackError with ffmpeg's last message on a failure.
void RunFfmpeg(const std::vector<std::string>& args, const std::string& errors, double length,
               const std::function<void(double)>& onFraction) {
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own two descriptors out of the child; the dup2 below gives it
    // a copy as standard output, which stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw PackError(std::string("cannot make a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // With /dev/null as its standard input, the child cannot take keys typed at the packer's
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The pointers borrow the strings of args, which outlive the spawn, and the list must end in a
    // null.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Looks the program up in PATH when its name has no slash. The error number is the return
    // value itself, not errno.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent must also give up its write end here, or the read loop would never see the end of
    // the pipe after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        throw PackError("cannot start " + args[0] + ": " + std::strerror(spawned));
    }
    FILE* in = ::fdopen(pipeFds[0], "r");
    char line[512];
    while (in && std::fgets(line, sizeof line, in)) {
        long long us = 0;
        if (std::sscanf(line, "out_time_us=%lld", &us) == 1 && length > 0 && us > 0)
            onFraction(static_cast<double>(us) / 1e6 / length);
    }
    if (in)
        std::fclose(in);
    // Waits only after the pipe is drained, since a child blocked on a full pipe would not exit.
    // This also reaps the child.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal counts as a failure too, as WIFEXITED is then false.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string message = ReadText(errors);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        // Only the log's last line goes into the message. The newlines at the end were dropped
        // first, or the cut would leave an empty text.
        const size_t cut = message.rfind('\n');
        if (cut != std::string::npos)
            message = message.substr(cut + 1);
        throw PackError("ffmpeg could not convert it" +
                        (message.empty() ? std::string() : ": " + message));
    }
}

void CopyWithProgress(const fs::path& from, const fs::path& to,
                      const std::function<void(double)>& onFraction) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out)
        throw PackError("cannot copy it to " + to.string());
    const double size = static_cast<double>(fs::file_size(from));
    std::vector<char> buffer(1 << 20);
    double done = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The count is what the read really gave, so a short last block does not write stale bytes
        // from the one before.
        out.write(buffer.data(), in.gcount());
        done += static_cast<double>(in.gcount());
        if (size > 0)
            onFraction(done / size);
    }
    out.close();
    if (in.bad() || !out)
        throw PackError("cannot copy it to " + to.string());
}

// Saved with each converted file and compared on a rerun: "libx264 preset slow crf 20" no longer
// matches once crf is 22. A change to the conversion that this text does not show needs a new
// kProfileVersion.
std::string ConversionSettings(const PackOptions& o) {
    return "libx264 preset " + o.preset + " crf " + std::to_string(o.crf);
}

// A text written into the staging root; the old root's file when it is the
// same text, so that its time, and the ETag that nginx makes of it, stay.
void WriteKeeping(const fs::path& path, const std::string& text, const fs::path& old) {
    std::error_code ec;
    // A link gives both names one file, so nothing may write through the new path afterwards: that
    // would change the old root too. Where no link can be made, the text is written afresh and
    // gets a new time.
    if (fs::is_regular_file(old, ec) && ReadText(old) == text) {
        fs::create_directories(path.parent_path());
        fs::create_hard_link(old, path, ec);
        if (!ec)
            return;
    }
    WriteText(path, text);
}

// A file of the old root put into the staging root: a hard link where the
// file system allows, else a copy.
void Reuse(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec)
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Keeps the layout below the source: from/a/b lands at to/a/b. Folders without files are not made.
void ReuseFolder(const fs::path& from, const fs::path& to) {
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        if (e.is_regular_file())
            Reuse(e.path(), to / e.path().lexically_relative(from));
    }
}

// One video on its way through Pack. ReadFolder fills in the names and the size; the comparison
// with the old state adds the source hash and, for an unchanged file, its previous output; the
// loop over the units fills in the rest.
struct Chapter {
    int unit = 0, chapter = 0;
    fs::path source;
    std::string sourceName;  // relative to the publisher's folder
    std::string target;      // the name the app opens
    std::string sourceHash;
    uintmax_t bytes = 0;
    std::string outputHash;
    // How it was converted ("" for a copy): another setting converts again.
    std::string settings;
    std::optional<fs::path> previous;  // the same output in the old root
    PackedFile::Action action = PackedFile::Action::Kept;
    // The misfits that led to a conversion; empty for a kept or copied file.
    std::vector<std::string> why;
};

struct Unit {
    int number = 0;
    bool use = true;
    // Fixes the version; without it, Pack counts up when a chapter changes.
    std::optional<int> version;  // from units.json
    std::vector<Chapter> chapters;
    std::vector<fs::path> extras;  // the unit's bundle/ files, copied as they are
};

// "07" gives 7, while "7", "00" and "1a" are refused. The number may be written even when the
// answer is false.
bool IsUnitFolderName(const std::string& name, int& unit) {
    if (name.size() != 2 || !std::isdigit(static_cast<unsigned char>(name[0])) ||
        !std::isdigit(static_cast<unsigned char>(name[1])))
        return false;
    unit = std::stoi(name);
    return unit >= 1 && unit <= app::screen::kUnitCount;
}

// The publisher's folder read: which units and chapters it holds.
std::map<int, Unit> ReadFolder(const fs::path& from, json& settings) {
    if (!fs::is_directory(from))
        throw PackError(from.string() + ": not a folder");
    const fs::path unitsFile = from / "units.json";
    if (fs::exists(unitsFile)) {
        try {
            settings = json::parse(ReadText(unitsFile));
        } catch (const json::exception& e) {
            throw PackError("units.json: not JSON: " + std::string(e.what()));
        }
        if (!settings.is_object())
            throw PackError("units.json: must be an object");
    } else {
        // An absent units.json acts as an empty one: each folder found is in use, with an
        // automatic version.
        settings = json::object();
    }
    std::map<int, Unit> units;
    for (const auto& e : fs::directory_iterator(from)) {
        int number = 0;
        const std::string name = e.path().filename().string();
        // Loose files and hidden folders are passed over. Any other folder with a wrong name is an
        // error, so a typing slip cannot drop a unit unseen.
        if (!e.is_directory() || name[0] == '.')
            continue;
        if (!IsUnitFolderName(name, number))
            throw PackError(name +
                            "/: a unit folder is named by its unit number in two digits, "
                            "01 to 11");
        Unit unit;
        unit.number = number;
        for (const auto& f : fs::directory_iterator(e.path())) {
            // The stem alone names the chapter: "2.mp4" and "2.mkv" are both chapter 2 and clash,
            // while "2.old.mp4" has the stem "2.old" and is ignored.
            const std::string stem = f.path().stem().string();
            if (f.is_regular_file() && stem.size() == 1 && stem[0] >= '1' &&
                stem[0] < '1' + kChapters) {
                const int c = stem[0] - '0';
                for (const Chapter& other : unit.chapters)
                    if (other.chapter == c)
                        throw PackError(D2(number) + "/: two files for chapter " +
                                        std::to_string(c) + ": " + other.sourceName + " and " +
                                        f.path().filename().string());
                Chapter chapter;
                chapter.unit = number;
                chapter.chapter = c;
                chapter.source = f.path();
                chapter.sourceName = D2(number) + "/" + f.path().filename().string();
                chapter.target = app::InitMedia::ChapterFileName(number, c);
                chapter.bytes = fs::file_size(f.path());
                unit.chapters.push_back(std::move(chapter));
            }
        }
        if (fs::is_directory(e.path() / "bundle")) {
            for (const auto& b : fs::directory_iterator(e.path() / "bundle"))
                if (b.is_regular_file())
                    unit.extras.push_back(b.path());
        }
        // Directories are listed in no fixed order, and the chapters' order goes into the info
        // file whose hash names the folder. Without the sort an unchanged unit could get a new
        // name.
        std::sort(unit.chapters.begin(), unit.chapters.end(),
                  [](const Chapter& a, const Chapter& b) { return a.chapter < b.chapter; });
        std::sort(unit.extras.begin(), unit.extras.end());
        units[number] = std::move(unit);
    }
    const json listed = settings.value("units", json::object());
    if (!listed.is_object())
        throw PackError("units.json: \"units\" must be an object of unit numbers");
    for (const auto& [key, value] : listed.items()) {
        int number = 0;
        try {
            // A key that does not start as a number leaves 0, which the range check refuses.
            number = std::stoi(key);
        } catch (const std::exception&) {
        }
        if (number < 1 || number > app::screen::kUnitCount || !value.is_object())
            throw PackError("units.json: \"" + key +
                            "\" is not a unit number from 1 to 11 with an object");
        auto it = units.find(number);
        const bool use = value.value("use", true);
        // A unit listed as out of use needs no folder; one in use does.
        if (it == units.end()) {
            if (use)
                throw PackError("units.json: unit " + key + " is in use but there is no folder " +
                                D2(number) + "/");
            continue;
        }
        it->second.use = use;
        if (value.contains("version")) {
            // The range is checked in 64 bits before the value is narrowed to int.
            if (!value["version"].is_number_integer() || value["version"].get<int64_t>() < 0 ||
                value["version"].get<int64_t>() > INT32_MAX)
                throw PackError("units.json: unit " + key +
                                ": \"version\" must be a whole number from 0");
            it->second.version = value["version"].get<int>();
        }
    }
    // Only units in use must be complete, so one still being put together can wait with "use" set
    // to false.
    for (auto& [number, unit] : units) {
        if (!unit.use)
            continue;
        for (int c = 1; c <= kChapters; ++c) {
            if (std::none_of(unit.chapters.begin(), unit.chapters.end(),
                             [&](const Chapter& ch) { return ch.chapter == c; }))
                throw PackError(D2(number) + "/: chapter " + std::to_string(c) +
                                " is missing (a video file named " + std::to_string(c) +
                                ".EXT, such as " + std::to_string(c) + ".mp4)");
        }
    }
    return units;
}

// The result must depend on nothing but its arguments. Pack hashes it for the folder name, so a
// new version, file name or output hash gives a new folder, and equal input gives the same one
// again.
std::string InfoFileText(int version, const std::vector<Chapter>& chapters) {
    std::string text = "[VerSion]\r\nver = " + std::to_string(version) + "\r\n[Files]\r\n";
    for (const Chapter& c : chapters)
        text += std::to_string(c.chapter) + " = " + c.target + "\r\n";
    // Read by nothing that needs it: a content hash per file, for checks and
    // for an app that wants to tell a changed file from a kept one.
    text += "[Sha256]\r\n";
    for (const Chapter& c : chapters)
        text += c.target + " = " + c.outputHash + "\r\n";
    return text;
}

// Adds the quotes and escapes a string needs in the list and version files, which Pack puts
// together by hand.
std::string JsonText(const std::string& text) {
    return json(text).dump();
}

// The root's old state; an empty object when there is none.
json ReadState(const fs::path& out) {
    const fs::path file = out / kStateFile;
    if (!fs::exists(file))
        return json::object();
    // A damaged file, or one of another profile, counts as no state, so the chapters are processed
    // again and the run does not fail.
    try {
        json state = json::parse(ReadText(file));
        if (state.is_object() && state.value("profile", 0) == kProfileVersion)
            return state;
    } catch (const json::exception&) {
    }
    return json::object();
}

// Swaps the staging root in for the root in one step.
void SwapIn(const fs::path& staging, const fs::path& out) {
    if (!fs::exists(out)) {
        fs::rename(staging, out);
        return;
    }
    // The exchange leaves no moment without a root. Afterwards the staging name holds the old
    // root, and that is what the last line removes.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) != 0) {
        // Without an exchange on this file system: two renames, the old root
        // set aside first.
        const fs::path aside = staging.string() + ".old";
        fs::rename(out, aside);
        fs::rename(staging, out);
        fs::remove_all(aside);
        return;
    }
    fs::remove_all(staging);
}

}  // namespace

int PackResult::Count(PackedFile::Action action) const {
    return static_cast<int>(std::count_if(files.begin(), files.end(),
                                          [&](const PackedFile& f) { return f.action == action; }));
}

// Only builds the arguments; the facts must come from a successful Probe of the same source.
std::vector<std::string> ConvertCommand(const PackOptions& o, const MediaFacts& f,
                                        const std::string& source, const std::string& target) {
    // ffmpeg turns the pictures upright itself (its display matrix is then
    // dropped); the pixels are made square at the picture's shown shape.
    double pixel = f.sarNum > 0 && f.sarDen > 0 ? static_cast<double>(f.sarNum) / f.sarDen : 1.0;
    if (f.rotation == 90 || f.rotation == 270)
        pixel = 1.0 / pixel;
    // 4:2:0 pictures need even sides: 853.3 gives 2 * 427 = 854, and nothing goes below 2.
    const auto even = [](double v) { return std::max(2L, 2 * std::lround(v / 2)); };
    long width = f.width, height = f.height;
    // The side that is too short is stretched instead of squeezing the other: 720x576 with 16:15
    // pixels becomes 768x576, and 720x480 with 8:9 pixels becomes 720x540.
    if (pixel >= 1)
        width = even(f.width * pixel);
    else
        height = even(f.height / pixel);
    // Catches the side that was not stretched, which may be odd in the source: 405 becomes 406.
    width = even(static_cast<double>(width));
    height = even(static_cast<double>(height));
    // An untagged source is read as the player would have shown it.
    const auto matrixName = [](const std::string& m) {
        // The scale filter is given bt601 where the stream's tag says smpte170m, so the tag's name
        // has to be translated.
        return m == "bt709" ? std::string("bt709") : std::string("bt601");
    };
    const std::string in =
        f.colourMatrix.empty() ? matrixName(EngineColourMatrix(f.codedHeight)) : "auto";
    // The output's matrix follows its own height, which may differ from the source's. The filter
    // and the tags below must agree on it, or the colours would be shown shifted.
    const std::string outMatrix = EngineColourMatrix(static_cast<int>(height));
    const std::string filter = "scale=w=" + std::to_string(width) + ":h=" + std::to_string(height) +
                               ":in_color_matrix=" + in +
                               ":out_color_matrix=" + matrixName(outMatrix) +
                               ":out_range=tv,setsar=1,format=yuv420p";
    // 25 stands in when the rate is unknown. At 30 frames a second the key interval is 30 * 2 = 60
    // frames.
    const double rate = f.frameRate > 0 ? f.frameRate : 25;
    const long keyint = std::max(1L, std::lround(rate * kMaxKeyFrameGap));
    // The "?" makes the sound optional, so a silent source still converts. The force_key_frames
    // expression asks for key frames at 0, 2, 4 s and so on by time, which also works where the
    // frame rate is uneven and a count of frames would drift.
    std::vector<std::string> args = {
        o.ffmpeg,
        "-nostdin",
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-i",
        source,
        "-map",
        "0:v:0",
        "-map",
        "0:a:0?",
        "-vf",
        filter,
        "-c:v",
        "libx264",
        "-preset",
        o.preset,
        "-crf",
        std::to_string(o.crf),
        "-g",
        std::to_string(keyint),
        "-force_key_frames",
        "expr:gte(t,n_forced*" + std::to_string(static_cast<int>(kMaxKeyFrameGap)) + ")",
        "-colorspace",
        outMatrix,
        "-color_primaries",
        outMatrix,
        "-color_trc",
        outMatrix,
        "-color_range",
        "tv"};
    // AAC is passed through as it is, to spare the sound a second lossy encoding.
    if (f.hasAudio && f.audioCodec == "aac")
        args.insert(args.end(), {"-c:a", "copy"});
    else if (f.hasAudio)
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k"});
    // The faststart flag moves the index to the front once encoding is done, as ProfileMisfits
    // asks of a file. Naming the format keeps it independent of the target's ending.
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4", target});
    return args;
}

// A rerun builds a complete root again; unchanged files are linked into it where the file system
// allows, so they take little extra space.
PackResult Pack(const PackOptions& o) {
    const fs::path from = fs::absolute(o.from).lexically_normal();
    const fs::path out = fs::absolute(o.out).lexically_normal();
    // The staging folder's name is made from this last part.
    if (out.filename().empty())
        throw PackError("--out must name a folder");
    // The swap at the end deletes what stood here, so an existing folder must be empty or hold the
    // state file.
    if (fs::exists(out) &&
        (!fs::is_directory(out) || (!fs::is_empty(out) && !fs::exists(out / kStateFile))))
        throw PackError(out.string() +
                        " exists and is not a root made by content-pack; it would be replaced, "
                        "so give a new or empty folder");
    // The list appends "/content" to the host, so a path or an ending slash is refused.
    if (!o.host.empty() && !std::regex_match(o.host, std::regex("https?://[^/\\s\"]+")))
        throw PackError("--host must be http(s)://HOST[:PORT] without a path: " + o.host);
    json settings;
    std::map<int, Unit> units = ReadFolder(from, settings);
    const json old = ReadState(out);
    const json oldUnits = old.value("units", json::object());

    // What changed since the last pack: the source's content hash against
    // the one kept in the root, and the old output still in place.
    uintmax_t total = 0;
    size_t work = 0;
    for (auto& [number, unit] : units) {
        const json oldUnit = oldUnits.value(D2(number), json::object());
        const json oldFiles = oldUnit.value("files", json::object());
        for (Chapter& c : unit.chapters) {
            try {
                // Each source is read in full on each run: its content decides, not its time, so a
                // file that was merely touched is still kept.
                c.sourceHash = FileSha256(c.source.string());
            } catch (const std::exception& e) {
                throw PackError(c.sourceName + ": " + e.what());
            }
            const json was = oldFiles.value(c.target, json::object());
            const fs::path previous =
                out / "content" / "units" / D2(number) / oldUnit.value("tag", "") / c.target;
            // Empty settings mean a plain copy, which no encoder option affects, so a new crf
            // redoes converted files only.
            const std::string settings = was.value("settings", "");
            if (was.value("sourceHash", "") == c.sourceHash && !oldUnit.value("tag", "").empty() &&
                (settings.empty() || settings == ConversionSettings(o)) &&
                fs::is_regular_file(previous)) {
                c.previous = previous;
                c.outputHash = was.value("outputHash", "");
                c.settings = settings;
                c.action = PackedFile::Action::Kept;
            } else {
                total += c.bytes;
                ++work;
            }
        }
    }

    // Beside the root, and so normally on the same file system, which rename and hard links need.
    // The process number keeps two runs apart, and a leftover of the same name is cleared first.
    const fs::path staging = out.parent_path() / ("." + out.filename().string() + ".staging-" +
                                                  std::to_string(::getpid()));
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    fs::create_directories(staging);
    // Removes the staging folder when anything below throws, until keep is set after the swap.
    struct Cleanup {
        fs::path path;
        bool keep = false;
        ~Cleanup() {
            std::error_code ec;
            if (!keep)
                fs::remove_all(path, ec);
        }
    } cleanup{staging};

    Progress progress(o.progress, o.bars, total, work);
    // Inside staging, so that finished chapters can be moved by a rename. It holds the ffmpeg log
    // too and is removed before the swap, so neither ends up in the root.
    const fs::path work_dir = staging / ".work";
    fs::create_directories(work_dir);
    PackResult result;
    json state = {{"profile", kProfileVersion}, {"units", json::object()}};
    std::string list = "[\n";
    const std::string host = o.host.empty() ? "${HOST}" : o.host;
    // Goes through all unit numbers, not just the folders found: a unit without content is listed
    // too, with "use" false and a path that has no tag.
    for (int number = 1; number <= app::screen::kUnitCount; ++number) {
        auto it = units.find(number);
        const bool packed = it != units.end() && it->second.use;
        std::string path = "/units/" + D2(number) + "/";
        if (packed) {
            Unit& unit = it->second;
            const json oldUnit = oldUnits.value(D2(number), json::object());
            // The chapters go into a staging unit folder first: its name
            // comes from the info file, which needs their hashes.
            const fs::path unitWork = work_dir / D2(number);
            fs::create_directories(unitWork);
            bool changed = false;
            for (Chapter& c : unit.chapters) {
                const fs::path target = unitWork / c.target;
                if (c.previous) {
                    Reuse(*c.previous, target);
                } else {
                    // One new chapter is enough to raise an automatic version below.
                    changed = true;
                    std::string error;
                    const MediaFacts facts = Probe(c.source.string(), error);
                    if (!error.empty())
                        throw PackError(c.sourceName + ": the engine cannot open it: " + error);
                    c.why = ProfileMisfits(facts);
                    try {
                        if (c.why.empty()) {
                            progress.Begin(c.sourceName, "copy", c.bytes);
                            CopyWithProgress(c.source, target,
                                             [&](double f) { progress.Update(f); });
                            c.action = PackedFile::Action::Copied;
                        } else {
                            progress.Begin(c.sourceName, "convert", c.bytes);
                            RunFfmpeg(ConvertCommand(o, facts, c.source.string(), target.string()),
                                      (work_dir / "ffmpeg.log").string(), facts.length,
                                      [&](double f) { progress.Update(f); });
                            c.action = PackedFile::Action::Converted;
                            c.settings = ConversionSettings(o);
                        }
                    } catch (const std::exception& e) {
                        progress.Finish();
                        throw PackError(c.sourceName + ": " + e.what());
                    }
                    // What goes out must play to its end in the engine.
                    std::string outError;
                    const MediaFacts written = Probe(target.string(), outError);
                    if (!outError.empty()) {
                        progress.Finish();
                        throw PackError(c.sourceName +
                                        ": the engine cannot open the result: " + outError);
                    }
                    const PlayResult played = PlayThrough(target.string(), written.videoFrames);
                    if (!played.Played()) {
                        progress.Finish();
                        throw PackError(c.sourceName +
                                        ": it does not play to its end: " + played.errors.front());
                    }
                    // Half a second is allowed at the end: of 120 s claimed, 119.6 passes and
                    // 119.4 does not. A copy skips this test, as it holds the same bytes as its
                    // source.
                    if (c.action == PackedFile::Action::Converted && facts.length > 0 &&
                        written.length < facts.length - 0.5) {
                        progress.Finish();
                        char text[160];
                        std::snprintf(text, sizeof text,
                                      ": its conversion lasts %.2f s of the %.2f s it claims; "
                                      "the file is probably cut short",
                                      written.length, facts.length);
                        throw PackError(c.sourceName + text);
                    }
                    progress.End();
                    // Taken from the file as written and after the checks, since a conversion's
                    // bytes differ from its source's.
                    c.outputHash = FileSha256(target.string());
                }
            }
            // A version from units.json wins. Otherwise a unit without an old number gets 1, a
            // changed one goes up by 1 (3 becomes 4), and an unchanged one keeps its number, so
            // that its info text and its tag stay the same too.
            int version = oldUnit.value("version", 0);
            if (unit.version)
                version = *unit.version;
            else if (version == 0)
                version = 1;
            else if (changed)
                ++version;
            const std::string info = InfoFileText(version, unit.chapters);
            // 16 hex digits are 64 bits of the hash, enough to tell a unit's versions apart in a
            // short name.
            const std::string tag = TextSha256(info).substr(0, 16);
            path += tag + "/";
            const fs::path folder = staging / "content" / "units" / D2(number) / tag;
            fs::create_directories(folder);
            const fs::path infoName = fs::path("content") / "units" / D2(number) / tag /
                                      app::download::InfoFileName(number);
            WriteKeeping(staging / infoName, info, out / infoName);
            json files = json::object();
            for (Chapter& c : unit.chapters) {
                fs::rename(unitWork / c.target, folder / c.target);
                // The next run looks these up by target name to decide which outputs it may keep.
                files[c.target] = {{"source", c.sourceName},
                                   {"sourceHash", c.sourceHash},
                                   {"outputHash", c.outputHash},
                                   {"settings", c.settings}};
            }
            for (const Chapter& c : unit.chapters)
                result.files.push_back(
                    {c.sourceName,
                     (fs::path("content") / "units" / D2(number) / tag / c.target).string(),
                     c.action, c.why});
            for (const fs::path& extra : unit.extras)
                fs::copy_file(extra, folder / extra.filename(),
                              fs::copy_options::overwrite_existing);
            // The folder of the last pack stays one more generation, for a
            // device that read the list before this one replaced it.
            std::string kept;
            const std::string oldTag = oldUnit.value("tag", "");
            const fs::path oldFolder = out / "content" / "units" / D2(number) / oldTag;
            // Only the tag just before is carried over: after packs with the tags A, B and C the
            // root holds B and C. If the tag did not change, its folder is already there.
            if (!oldTag.empty() && oldTag != tag && fs::is_directory(oldFolder)) {
                ReuseFolder(oldFolder, staging / "content" / "units" / D2(number) / oldTag);
                kept = oldTag;
            }
            state["units"][D2(number)] = {
                {"version", version}, {"tag", tag}, {"keptTag", kept}, {"files", files}};
        }
        list += "  {\"Url\": " + JsonText(host + "/content") + ", \"Path\": " + JsonText(path) +
                ", \"use\": " + (packed ? "true" : "false") + "}";
        list += number < app::screen::kUnitCount ? ",\n" : "\n";
    }
    list += "]\n";
    progress.Finish();
    fs::remove_all(work_dir);

    // The publisher may name another store page in units.json; the default lies under the same
    // host as the content.
    const std::string store = settings.value("storePage", host + "/store/pomlaro");
    const fs::path service = fs::path("service") / std::to_string(o.appId);
    WriteKeeping(staging / service / "version.json",
                 "{\"Version\": " + std::to_string(o.appVersion) +
                     ", \"upDataURL\": " + JsonText(store) + "}\n",
                 out / service / "version.json");
    WriteKeeping(staging / service / "list.json", list, out / service / "list.json");
    state["host"] = o.host;
    // This file marks the folder as a root made here, which the check at the start of Pack relies
    // on, and it is what the next run compares with. Written into staging, it goes live together
    // with the content it describes.
    WriteText(staging / kStateFile, state.dump(2) + "\n");

    try {
        SwapIn(staging, out);
    } catch (const fs::filesystem_error& e) {
        throw PackError(std::string("cannot put the new root in place: ") + e.what());
    }
    cleanup.keep = true;
    std::error_code ec;
    fs::remove_all(staging, ec);
    return result;
}

}  // namespace tools::pack
