#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools::pack {

// A content root checked the way the app will use it: the two service
// replies read by the app's own readers, each unit in use with an info file
// that the app's download accepts, and each listed file there, under a name
// that the chapter screen opens, played to its end by the engine.
struct Problem {
    enum class Level { Warning, Error };
    Level level = Level::Error;
    std::string file;  // relative to the root
    std::string message;
};

struct CheckedFile {
    int unit = 0;
    std::string file;  // relative to the root
    uintmax_t bytes = 0;
    double length = 0;
    int64_t frames = 0;
    int width = 0, height = 0;
    std::optional<double> keyFrameGap;
    int errors = 0, warnings = 0;
};

struct CheckReport {
    std::vector<CheckedFile> files;
    std::vector<Problem> problems;
    int Count(Problem::Level level) const;
};

// Above this a chapter is a large download for a phone.
inline constexpr uintmax_t kLargeFileBytes = 200ull << 20;

CheckReport CheckRoot(const std::string& root);

// One chapter file, as the root check sees it, its problems added to
// `report` (used by the packer on what it wrote).
void CheckChapter(const std::string& root, const std::string& relative, int unit,
                  CheckReport& report);

// A table: a row per checked file, then every problem, then the counts.
std::string ReportTable(const CheckReport& report);
// The same as JSON: {"errors", "warnings", "files": [...], "problems": [...]}.
std::string ReportJson(const CheckReport& report);

// The folder of the root that a unit's "Url" + "Path" names: the base with
// its host ("${HOST}" or scheme://authority) taken off must lie under
// "/content/"; nothing otherwise.
std::optional<std::string> LocalFolder(const std::string& root, const std::string& base);

}  // namespace tools::pack
