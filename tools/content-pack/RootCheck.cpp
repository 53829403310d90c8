/*
 * Checks a content root on disk by following its own references and gathers what is wrong in one
 * CheckReport. CheckRoot goes from each numeric service folder to its unit list, CheckUnit from a
 * unit in use to its info file, and CheckChapter from a listed file to a probe and a full
 * playback. Problems are appended to the report, so one bad unit does not hide the next, and a
 * step stops early where the following one would have nothing to work on. ReportTable and
 * ReportJson then print the finished report without changing it.
 */
#include "tools/content-pack/RootCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/AppSettings.h"
#include "app/Script/InitMedia.h"
#include "app/Script/ScreenCommon.h"
#include "app/Script/TextFileReader.h"
#include "app/Script/UnitDownload.h"
#include "app/Script/UnitListReply.h"
#include "app/Script/UnitUpdate.h"
#include "app/Script/VersionReply.h"
#include "tools/content-pack/Digest.h"
#include "tools/content-pack/MediaFacts.h"
#include "tools/content-pack/PlayCheck.h"

namespace tools::pack {

namespace fs = std::filesystem;
using Level = Problem::Level;

namespace {

// Binary mode hands the readers the bytes as they are on disk, line ends included. A file that
// cannot be opened gives an empty text, not an error of its own.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Works on the names alone, so it also serves for files that are missing. Both sides are
// normalised first: "./out/content/a.mp4" against "./out" gives "content/a.mp4".
std::string Relative(const fs::path& path, const fs::path& root) {
    return path.lexically_normal().lexically_relative(fs::path(root).lexically_normal()).string();
}

std::string Fixed(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Follows one unit from its list record to its chapter files. Faults in the location or the info
// file end the check of this unit; faults in the list of files do not, so the files that are
// listed still get played.
void CheckUnit(const fs::path& root, int unit, const app::BookRecord& record,
               std::set<std::string>& seen, CheckReport& report) {
    const std::string list = "unit " + std::to_string(unit);
    auto error = [&](const std::string& file, const std::string& message) {
        report.problems.push_back({Level::Error, file, message});
    };
    const std::optional<std::string> base = app::download::ContentBase(record);
    if (!base)
        return error("", list + " is in use but its list entry has no \"Url\" or \"Path\"");
    const std::optional<std::string> folder = LocalFolder(root.string(), *base);
    if (!folder)
        return error("", list + " is in use but its location " + *base +
                             " is not under /content/ of this root");
    const fs::path infoPath = fs::path(*folder) / app::download::InfoFileName(unit);
    const std::string infoName = Relative(infoPath, root);
    // Several app ids may point at the same unit folder. The info file's name is the key, put in
    // before the file is looked for, so a shared unit is played once and a missing info file is
    // reported once.
    if (!seen.insert(infoName).second)
        return;
    std::error_code ec;
    if (!fs::is_regular_file(infoPath, ec))
        return error(infoName, list + " is in use but has no info file");
    // The limit comes from the app's default settings, so the two stay in step. It is tested
    // before the file is read.
    const uintmax_t limit = app::AppSettings{}.contentMaxInfoFileBytes;
    if (fs::file_size(infoPath, ec) > limit)
        return error(infoName, "the info file is larger than the app takes (" +
                                   std::to_string(limit) + " bytes)");
    // Declared outside the try block because the checks below go on using the reader; a malformed
    // file throws while it is being constructed.
    std::optional<app::TextFileReader> info;
    try {
        info.emplace(infoPath.string());
    } catch (const app::TextFileReader::FormatError& e) {
        return error(infoName, std::string("the info file is malformed: ") + e.what());
    }
    if (info->ioFailed())
        return error(infoName, "the info file cannot be read");
    std::string whyNot;
    const auto contents = app::download::CheckInfoFile(*info, &whyNot);
    if (!contents)
        return error(infoName, "the info file is malformed: " + whyNot);
    // The unit folder counts as complete with the info file and three more.
    const size_t wanted = app::screen::kCompleteUnitFileCount - 1;
    // Only reported, without a return: the names that are listed are still checked below.
    if (contents->files.size() != wanted)
        error(infoName, "the info file lists " + std::to_string(contents->files.size()) +
                            " files; a unit on the device counts as complete with " +
                            std::to_string(wanted) + ", so it would be fetched again every time");
    // The names come from the app's own function, so a list with the right number of files under
    // other names is caught here.
    for (int chapter = 1; chapter <= 3; ++chapter) {
        const std::string name = app::InitMedia::ChapterFileName(unit, chapter);
        if (std::find(contents->files.begin(), contents->files.end(), name) ==
            contents->files.end())
            error(infoName, "the info file does not list " + name +
                                ", which the chapter screen opens for chapter " +
                                std::to_string(chapter));
    }
    // Keyed by file name. A file with no entry here is not compared, but it is still played.
    const auto digests = app::update::Digests(*info);
    for (const std::string& name : contents->files) {
        const fs::path path = fs::path(*folder) / name;
        const std::string file = Relative(path, root);
        if (!fs::is_regular_file(path, ec)) {
            error(file, "listed in " + infoName + " but missing");
            continue;
        }
        // A file that differs from its digest was changed after the pack
        // (or cut in its copy): said, and then played all the same, so the
        // table tells what the app would meet.
        if (const auto d = digests.find(name);
            d != digests.end() && FileSha256(path.string()) != d->second)
            error(file, "its content differs from the digest in " + infoName);
        CheckChapter(root.string(), file, unit, report);
    }
}

}  // namespace

int CheckReport::Count(Level level) const {
    return static_cast<int>(std::count_if(problems.begin(), problems.end(),
                                          [&](const Problem& p) { return p.level == level; }));
}

std::optional<std::string> LocalFolder(const std::string& root, const std::string& base) {
    std::string path;
    if (base.rfind("${HOST}", 0) == 0) {
        // "${HOST}" is 7 characters long, so what remains starts right after it.
        path = base.substr(7);
    } else {
        const size_t scheme = base.find("://");
        if (scheme == std::string::npos)
            return std::nullopt;
        const size_t slash = base.find('/', scheme + 3);
        if (slash == std::string::npos)
            return std::nullopt;
        path = base.substr(slash);
    }
    if (path.rfind("/content/", 0) != 0)
        return std::nullopt;
    // The prefix test above sees the raw text only. Normalising resolves the ".." parts, so
    // "/content/../service" becomes "service" and is refused here. The leading slash is cut off
    // first, because joining an absolute path to the root would replace the root.
    const fs::path rel = fs::path(path.substr(1)).lexically_normal();
    if (rel.empty() || *rel.begin() != "content")
        return std::nullopt;
    for (const auto& part : rel)
        if (part == "..")
            return std::nullopt;
    return (fs::path(root) / rel).string();
}

// Adds exactly one row to `report.files`, also for a file that cannot be opened, and any number of
// problems under the same file name.
void CheckChapter(const std::string& root, const std::string& relative, int unit,
                  CheckReport& report) {
    // Marks where this file's problems begin, for the counts at the end.
    const size_t before = report.problems.size();
    auto add = [&](Level level, const std::string& message) {
        report.problems.push_back({level, relative, message});
    };
    CheckedFile row;
    row.unit = unit;
    row.file = relative;
    const std::string path = (fs::path(root) / relative).string();
    std::string error;
    const MediaFacts f = Probe(path, error);
    // Taken before the error is looked at, so the row of a file that does not open still carries
    // the size that the probe gave.
    row.bytes = f.bytes;
    if (!error.empty()) {
        add(Level::Error, "the engine cannot open it: " + error);
    } else {
        row.length = f.length;
        row.width = f.width;
        row.height = f.height;
        row.keyFrameGap = f.keyFrameGap;
        if (!f.decoderError.empty())
            add(Level::Error, "the engine cannot decode it: " + f.decoderError);
        // Played even after a decoder error, so the row also tells how far the file gets. The
        // probe's picture count is what the playback is measured against.
        const PlayResult played = PlayThrough(path, f.videoFrames);
        row.frames = played.frames;
        for (const auto& e : played.errors)
            add(Level::Error, "it does not play to its end: " + e);
        // The extra millisecond keeps a gap that sits on the limit from being warned about through
        // rounding.
        if (f.keyFrameGap && *f.keyFrameGap > kMaxKeyFrameGap + 1e-3)
            add(Level::Warning, "key frames up to " + Fixed(*f.keyFrameGap, 1) +
                                    " s apart: seek previews jump that far");
        if (!f.keyFrameGap)
            add(Level::Warning, "no index of key frames: seeks are slow");
        // A tag other than the engine's own choice is a warning, with one exception: "bt470bg" is
        // accepted up to 576 coded lines, whatever name EngineColourMatrix gives for that height.
        if (f.colourMatrix.empty())
            add(Level::Warning, "no colour tags: players may show other colours than intended");
        else if (f.colourMatrix != EngineColourMatrix(f.codedHeight) &&
                 !(f.colourMatrix == "bt470bg" && f.codedHeight <= 576))
            add(Level::Warning, "tagged " + f.colourMatrix + " but the player shows " +
                                    EngineColourMatrix(f.codedHeight) + ": colours shift");
        const double aspect = f.ShownAspect();
        const double screen = 16.0 / 9.0;
        if (f.sarNum != f.sarDen)
            add(Level::Warning, "its pixels are not square (" + std::to_string(f.sarNum) + ":" +
                                    std::to_string(f.sarDen) +
                                    "): the player draws them square, so the picture is stretched");
        // One percent of slack lets sizes that were rounded to whole pixels pass. A 4:3 picture
        // gives 1.33 / 1.78 = 0.75, which is 25 percent off, and is warned about. An aspect of 0
        // is passed over.
        if (aspect > 0 && std::abs(aspect / screen - 1) > 0.01)
            add(Level::Warning, "its picture is " + Fixed(aspect, 2) +
                                    ":1; the chapter screen fills a 16:9 (1.78:1) screen with "
                                    "it, stretching it");
        // 1048576 bytes are one MiB. The limit is 200 MiB, and a file of exactly that size is not
        // warned about.
        if (f.bytes > kLargeFileBytes)
            add(Level::Warning, "a large download: " + Fixed(f.bytes / 1048576.0, 0) + " MiB");
        // The place of the index is judged for MP4 files only; others get the container warning
        // instead.
        if (f.mp4 && !f.fastStart)
            add(Level::Warning, "its index comes after its data (not fast start)");
        if (!f.mp4)
            add(Level::Warning, "not an MP4 file (" + f.container + ")");
        if (f.videoCodec != "h264")
            add(Level::Warning,
                "its picture is " + f.videoCodec + ", which phones may not decode in hardware");
        if (f.hasAudio && f.audioCodec != "aac")
            add(Level::Warning, "its sound is " + f.audioCodec + ", not AAC");
    }
    // Counts only what was added since `before`: with 5 problems earlier and 2 new ones, indexes 5
    // and 6 are looked at. A digest error that CheckUnit added beforehand is in the report's total
    // but not in this row.
    for (size_t i = before; i < report.problems.size(); ++i)
        (report.problems[i].level == Level::Error ? row.errors : row.warnings)++;
    report.files.push_back(row);
}

CheckReport CheckRoot(const std::string& rootText) {
    CheckReport report;
    const fs::path root = fs::path(rootText);
    auto error = [&](const std::string& file, const std::string& message) {
        report.problems.push_back({Level::Error, file, message});
    };
    std::error_code ec;
    std::vector<std::string> appIds;
    // With the error code passed, a missing service folder gives an empty walk instead of an
    // exception, and the empty list is then reported below.
    for (const auto& e : fs::directory_iterator(root / "service", ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory() && !name.empty() &&
            std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            appIds.push_back(name);
    }
    // A directory is walked in no fixed order, so sorting keeps the report the same from run to
    // run. The names are compared as text: "10" comes before "9".
    std::sort(appIds.begin(), appIds.end());
    if (appIds.empty())
        error("service", "no service/APPID folder with the replies");
    // Shared by all app ids, which is what lets CheckUnit pass over a unit that an earlier id
    // already led to.
    std::set<std::string> seen;
    for (const std::string& id : appIds) {
        const fs::path dir = root / "service" / id;
        const std::string versionFile = Relative(dir / "version.json", root);
        const std::string listFile = Relative(dir / "list.json", root);
        std::string why;
        // A bad version reply does not stop the check of this id; the unit list is read all the
        // same. Without a usable list there are no units to follow, so those cases go on to the
        // next id.
        if (!fs::is_regular_file(dir / "version.json", ec))
            error(versionFile, "the version reply is missing");
        else if (!app::VersionReply::Read(ReadText(dir / "version.json"), &why))
            error(versionFile, "the app cannot use this version reply: " + why);
        if (!fs::is_regular_file(dir / "list.json", ec)) {
            error(listFile, "the unit-list reply is missing");
            continue;
        }
        const auto list = app::UnitListReply::Read(ReadText(dir / "list.json"), &why);
        if (!list) {
            error(listFile, "the app cannot use this unit list: " + why);
            continue;
        }
        const int units = app::screen::kUnitCount;
        if (list->records.size() > static_cast<size_t>(units))
            report.problems.push_back({Level::Warning, listFile,
                                       "it lists " + std::to_string(list->records.size()) +
                                           " units; the app reads the first " +
                                           std::to_string(units)});
        int used = 0;
        // Stops at the shorter of the list and the app's unit count. `use` is read with the same
        // index as `records`, and units are numbered from 1, so record 0 is unit 1.
        for (size_t i = 0; i < list->records.size() && i < static_cast<size_t>(units); ++i) {
            if (list->use[i] != 1)
                continue;
            ++used;
            CheckUnit(root, static_cast<int>(i) + 1, list->records[i], seen, report);
        }
        if (used == 0)
            report.problems.push_back({Level::Warning, listFile, "no unit is in use"});
    }
    return report;
}

std::string ReportTable(const CheckReport& report) {
    std::ostringstream out;
    char line[512];
    // The widths here must match those of the row format below, or the columns no longer line up.
    // They pad but do not cut: a file name over 52 characters pushes the rest of its row to the
    // right.
    std::snprintf(line, sizeof line, "%-4s %-52s %9s %8s %7s %-10s %7s  %s\n", "unit", "file",
                  "MiB", "seconds", "frames", "size", "keys s", "result");
    out << line;
    for (const CheckedFile& f : report.files) {
        // A width of 0 means that the probe gave no size, as in the row of a file that did not
        // open, and shows as "-".
        const std::string size =
            f.width ? std::to_string(f.width) + "x" + std::to_string(f.height) : "-";
        const std::string keys = f.keyFrameGap ? Fixed(*f.keyFrameGap, 1) : "-";
        // Errors win over warnings: a row with 1 error and 3 warnings reads "ERROR".
        const std::string result = f.errors ? "ERROR" : f.warnings ? "warning" : "ok";
        // The temporary strings behind c_str() live until the whole call has ended, so they are
        // valid while the line is formatted.
        std::snprintf(line, sizeof line, "%-4d %-52s %9s %8s %7lld %-10s %7s  %s\n", f.unit,
                      f.file.c_str(), Fixed(f.bytes / 1048576.0, 2).c_str(),
                      Fixed(f.length, 2).c_str(), static_cast<long long>(f.frames), size.c_str(),
                      keys.c_str(), result.c_str());
        out << line;
    }
    if (!report.problems.empty())
        out << "\n";
    // Problems are listed in the order they were found. One without a file, such as a unit whose
    // location is unusable, is printed without the name and colon.
    for (const Problem& p : report.problems) {
        out << (p.level == Level::Error ? "error:   " : "warning: ")
            << (p.file.empty() ? "" : p.file + ": ") << p.message << "\n";
    }
    out << "\n"
        << report.files.size() << " files checked, " << report.Count(Level::Error) << " errors, "
        << report.Count(Level::Warning) << " warnings\n";
    return out.str();
}

std::string ReportJson(const CheckReport& report) {
    // Started as an array, so that a report without files gives [] and not null.
    nlohmann::json files = nlohmann::json::array();
    for (const CheckedFile& f : report.files) {
        files.push_back({{"unit", f.unit},
                         {"file", f.file},
                         {"bytes", f.bytes},
                         {"seconds", f.length},
                         {"frames", f.frames},
                         {"width", f.width},
                         {"height", f.height},
                         {"keyFrameGap",
                          f.keyFrameGap ? nlohmann::json(*f.keyFrameGap) : nlohmann::json(nullptr)},
                         {"errors", f.errors},
                         {"warnings", f.warnings}});
    }
    nlohmann::json problems = nlohmann::json::array();
    for (const Problem& p : report.problems) {
        problems.push_back({{"level", p.level == Level::Error ? "error" : "warning"},
                            {"file", p.file},
                            {"message", p.message}});
    }
    // The library keeps the keys of an object sorted, so the text has "errors", "files",
    // "problems", "warnings" in that order, whatever the order here.
    nlohmann::json out = {{"errors", report.Count(Level::Error)},
                          {"warnings", report.Count(Level::Warning)},
                          {"files", files},
                          {"problems", problems}};
    return out.dump(2) + "\n";
}

}  // namespace tools::pack
