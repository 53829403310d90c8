#include "app/Script/ChapterRecords.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "app/Script/PrefArray.h"
#include "app/Script/ScreenCommon.h"
#include "engine/core/Log.h"
#include "engine/storage/PreferenceStore.h"

namespace app {
namespace records {

namespace {

bool IsChapter(int unit, int chapter) {
    return unit >= 1 && unit <= screen::kUnitCount && chapter >= 1 && chapter <= kChapterCount;
}

void RequireChapter(int unit, int chapter) {
    if (!IsChapter(unit, chapter)) {
        throw std::invalid_argument("no chapter " + std::to_string(chapter) + " of unit " +
                                    std::to_string(unit));
    }
}

}  // namespace

std::string PositionKey(int unit, int chapter) {
    return "Position_" + screen::TwoDigits(unit) + "_" + screen::TwoDigits(chapter);
}

std::string WatchedKey(int unit) {
    return "Watched_" + screen::TwoDigits(unit);
}

bool WorthResuming(double position, double length) {
    return std::isfinite(position) && std::isfinite(length) && position > kEdgeSeconds &&
           position < length - kEdgeSeconds;
}

bool PlayedToTheEnd(double position, double length) {
    return std::isfinite(position) && std::isfinite(length) && length > 0 &&
           position >= length - kEdgeSeconds;
}

double StartingPoint(std::optional<double> saved, double length) {
    if (!saved || !std::isfinite(length) || *saved <= 0 || *saved >= length)
        return 0;
    return *saved;
}

std::string PositionText(double seconds) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", seconds);
    return buf;
}

std::optional<double> ParsePosition(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

std::optional<double> SavedPosition(int unit, int chapter) {
    RequireChapter(unit, chapter);
    const std::string key = PositionKey(unit, chapter);
    auto& store = engine::prefs();
    if (!store.HasKey(key))
        return std::nullopt;
    const std::string text = store.GetString(key);
    const auto seconds = ParsePosition(text);
    if (!seconds) {
        engine::log::Error("\"" + key + "\" holds \"" + engine::LogExcerpt(text) +
                           "\", not a position in seconds; the chapter starts at 0");
    }
    return seconds;
}

void SavePosition(int unit, int chapter, double seconds) {
    RequireChapter(unit, chapter);
    engine::prefs().SetString(PositionKey(unit, chapter), PositionText(seconds));
}

void ForgetPosition(int unit, int chapter) {
    RequireChapter(unit, chapter);
    engine::prefs().DeleteKey(PositionKey(unit, chapter));
}

namespace {

// The unit's marks as stored; a store that cannot be read throws, a value
// that is not three cells counts as none.
std::array<bool, kChapterCount> StoredMarks(int unit) {
    RequireChapter(unit, 1);
    std::array<bool, kChapterCount> watched{};
    const std::string key = WatchedKey(unit);
    PrefArray store;
    if (!store.KeyState(key))
        return watched;
    try {
        const std::vector<int32_t> cells = store.LoadArray(key);
        if (cells.size() != kChapterCount)
            throw PrefArray::FormatError("it has " + std::to_string(cells.size()) + " cells, not " +
                                         std::to_string(kChapterCount));
        for (size_t i = 0; i < cells.size(); ++i)
            watched[i] = cells[i] == 1;
    } catch (const PrefArray::FormatError& e) {
        engine::log::Error("\"" + key + "\" cannot be read (" + e.what() +
                           "); no chapter of the unit shows as watched");
    }
    return watched;
}

}  // namespace

std::array<bool, kChapterCount> Watched(int unit) {
    try {
        return StoredMarks(unit);
    } catch (const engine::PreferenceStoreError& e) {
        engine::log::Error("the watched chapters of unit " + std::to_string(unit) +
                           " cannot be read: " + e.what());
        return {};
    }
}

int WatchedCount(int unit) {
    int n = 0;
    for (bool w : Watched(unit))
        n += w ? 1 : 0;
    return n;
}

void MarkWatched(int unit, int chapter) {
    RequireChapter(unit, chapter);
    const auto watched = StoredMarks(unit);
    std::vector<int32_t> cells;
    for (bool w : watched)
        cells.push_back(w ? 1 : 0);
    if (cells[static_cast<size_t>(chapter - 1)] == 1)
        return;
    cells[static_cast<size_t>(chapter - 1)] = 1;
    PrefArray().SaveArray(WatchedKey(unit), cells);
}

void ForgetUnit(int unit) {
    RequireChapter(unit, 1);
    auto& store = engine::prefs();
    for (int chapter = 1; chapter <= kChapterCount; ++chapter)
        store.DeleteKey(PositionKey(unit, chapter));
    store.DeleteKey(WatchedKey(unit));
}

}  // namespace records

void ChapterMemory::Begin(int unit, int chapter) {
    if (unit < 1 || unit > screen::kUnitCount || chapter < 1 || chapter > records::kChapterCount) {
        engine::log::Error("ChapterMemory: no chapter " + std::to_string(chapter) + " of unit " +
                           std::to_string(unit) + "; nothing of it is recorded");
        return;
    }
    unit_ = unit;
    chapter_ = chapter;
}

void ChapterMemory::Guarded(std::string_view what, void (*work)(int, int, double), double value) {
    if (unit_ == 0)
        return;
    try {
        work(unit_, chapter_, value);
    } catch (const std::exception& e) {
        engine::log::Error("chapter " + std::to_string(chapter_) + " of unit " +
                           std::to_string(unit_) + ": cannot " + std::string(what) + ": " +
                           e.what());
    }
}

double ChapterMemory::StartingPoint(double length) {
    if (unit_ == 0)
        return 0;
    std::optional<double> saved;
    try {
        saved = records::SavedPosition(unit_, chapter_);
    } catch (const std::exception& e) {
        engine::log::Error("chapter " + std::to_string(chapter_) + " of unit " +
                           std::to_string(unit_) + ": cannot read where it was left: " + e.what());
    }
    const double start = records::StartingPoint(saved, length);
    if (saved && start == 0) {
        engine::log::Info("chapter " + std::to_string(chapter_) + " of unit " +
                          std::to_string(unit_) + ": the saved position " +
                          records::PositionText(*saved) + " s is not within its " +
                          records::PositionText(length) + " s; it starts at 0");
    }
    if (start > 0) {
        engine::log::Info("chapter " + std::to_string(chapter_) + " of unit " +
                          std::to_string(unit_) +
                          " starts where it was left: " + records::PositionText(start) + " s");
    } else {
        engine::log::Info("chapter " + std::to_string(chapter_) + " of unit " +
                          std::to_string(unit_) + " starts at its beginning");
    }
    return start;
}

void ChapterMemory::Follow(double position, double length) {
    if (done_ || !(length > 0))
        return;
    position_ = position;
    length_ = length;
    if (!markedWatched_ && records::PlayedToTheEnd(position, length)) {
        markedWatched_ = true;
        Guarded("mark it as watched", [](int u, int c, double) { records::MarkWatched(u, c); });
    }
}

void ChapterMemory::Ended() {
    if (done_)
        return;
    done_ = true;
    if (!markedWatched_) {
        markedWatched_ = true;
        Guarded("mark it as watched", [](int u, int c, double) { records::MarkWatched(u, c); });
    }
    Guarded("forget where it was left",
            [](int u, int c, double) { records::ForgetPosition(u, c); });
}

void ChapterMemory::Left() {
    if (done_)
        return;
    done_ = true;
    RecordPlace();
}

void ChapterMemory::Checkpoint() {
    if (!done_)
        RecordPlace();
}

void ChapterMemory::RecordPlace() {
    if (!(length_ > 0))
        return;  // never prepared: what was saved stays
    if (records::WorthResuming(position_, length_)) {
        Guarded(
            "save where it was left",
            [](int u, int c, double at) { records::SavePosition(u, c, at); }, position_);
        engine::log::Info("chapter " + std::to_string(chapter_) + " of unit " +
                          std::to_string(unit_) + " left at " + records::PositionText(position_) +
                          " s");
        return;
    }
    Guarded("forget where it was left",
            [](int u, int c, double) { records::ForgetPosition(u, c); });
}

}  // namespace app
