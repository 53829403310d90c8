/*
 * Keeps in the preference store where each chapter was left and which ones were watched. The
 * functions in `records` check the numbers, build a key and read or change the stored value;
 * ChapterMemory uses them for one chapter as it plays. Its calls run from Begin through
 * StartingPoint and repeated Follow to Ended or Left, whichever comes first, with Checkpoint
 * possible in between. Follow only remembers the place in memory; Left and Checkpoint write it
 * through RecordPlace.
 */
#include "app/Script/ChapterRecords.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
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

// A number out of range throws, whereas a store failure comes back in the Result.
// ChapterMemory::Begin does the same check beforehand, so playing a chapter does not run into this
// exception.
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
    // Both bounds are exclusive: of 100 s, 10 and 90 are refused and 50 is kept. A chapter of 20 s
    // or less has no place worth resuming.
    return std::isfinite(position) && std::isfinite(length) && position > kEdgeSeconds &&
           position < length - kEdgeSeconds;
}

bool PlayedToTheEnd(double position, double length) {
    // The end edge is inclusive, so 90 of 100 s counts as played, just where WorthResuming stops.
    // A chapter of 10 s or less counts from position 0 on.
    return std::isfinite(position) && std::isfinite(length) && length > 0 &&
           position >= length - kEdgeSeconds;
}

double StartingPoint(std::optional<double> saved, double length) {
    // The 10 s edge is not applied again here: 85 saved from a 100 s file still resumes at 85 if
    // the file is now 90 s long.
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
    // Parsing stops at the first character that does not fit, so "83.24x" yields 83.24 without an
    // error and only the ptr != end test refuses it. from_chars also accepts "inf" and "nan",
    // hence the isfinite test.
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

engine::Result<std::optional<double>> SavedPosition(int unit, int chapter) {
    RequireChapter(unit, chapter);
    const std::string key = PositionKey(unit, chapter);
    auto& store = engine::prefs();
    // Asked first to tell a chapter without a saved place, which is a success with an empty value,
    // from a store that fails, which is an error.
    const engine::Result<bool> present = store.HasKey(key);
    if (!present)
        return present.error();
    if (!*present)
        return std::optional<double>();
    const engine::Result<std::string> text = store.GetString(key);
    if (!text)
        return text.error();
    const auto seconds = ParsePosition(*text);
    if (!seconds) {
        engine::log::Error("\"" + key + "\" holds \"" + engine::LogExcerpt(*text) +
                           "\", not a position in seconds; the chapter starts at 0");
    }
    return seconds;
}

engine::Result<void> SavePosition(int unit, int chapter, double seconds) {
    RequireChapter(unit, chapter);
    return engine::prefs().SetString(PositionKey(unit, chapter), PositionText(seconds));
}

engine::Result<void> ForgetPosition(int unit, int chapter) {
    RequireChapter(unit, chapter);
    return engine::prefs().DeleteKey(PositionKey(unit, chapter));
}

namespace {

// The unit's marks as stored, or why the store cannot read them; a value
// that is not three cells counts as none.
engine::Result<std::array<bool, kChapterCount>> StoredMarks(int unit) {
    // The marks belong to the whole unit; chapter 1 only completes the range check.
    RequireChapter(unit, 1);
    std::array<bool, kChapterCount> watched{};
    const std::string key = WatchedKey(unit);
    PrefArray store;
    const engine::Result<bool> present = store.KeyState(key);
    if (!present)
        return present.error();
    if (!*present)
        return watched;
    try {
        const engine::Result<std::vector<int32_t>> read = store.LoadArray(key);
        if (!read)
            return read.error();
        const std::vector<int32_t>& cells = *read;
        // Checked before the copy, which would otherwise index past the three marks. The handler
        // below treats this like unreadable text, and `watched` is still all false at that point.
        if (cells.size() != kChapterCount)
            throw PrefArray::FormatError("it has " + std::to_string(cells.size()) + " cells, not " +
                                         std::to_string(kChapterCount));
        // Any cell other than 1 reads as not watched, and MarkWatched writes it back as 0 when it
        // next saves the unit.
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
    const engine::Result<std::array<bool, kChapterCount>> marks = StoredMarks(unit);
    if (!marks) {
        engine::log::Error("the watched chapters of unit " + std::to_string(unit) +
                           " cannot be read: " + marks.error().Text());
        return {};
    }
    return *marks;
}

int WatchedCount(int unit) {
    int n = 0;
    for (bool w : Watched(unit))
        n += w ? 1 : 0;
    return n;
}

engine::Result<void> MarkWatched(int unit, int chapter) {
    RequireChapter(unit, chapter);
    // StoredMarks and not Watched: on a store failure Watched answers with three unwatched
    // chapters, and saving those would wipe the unit's other marks.
    const auto watched = StoredMarks(unit);
    if (!watched)
        return watched.error();
    // The unit's marks are one stored value, so all three are written together: "0_1_0" with
    // chapter 3 added becomes "0_1_1".
    std::vector<int32_t> cells;
    for (bool w : *watched)
        cells.push_back(w ? 1 : 0);
    if (cells[static_cast<size_t>(chapter - 1)] == 1)
        return engine::Ok();
    cells[static_cast<size_t>(chapter - 1)] = 1;
    return PrefArray().SaveArray(WatchedKey(unit), cells);
}

engine::Result<void> ForgetUnit(int unit) {
    RequireChapter(unit, 1);
    auto& store = engine::prefs();
    for (int chapter = 1; chapter <= kChapterCount; ++chapter) {
        // A failure ends the loop at once: positions deleted so far are gone, and the marks, which
        // go last, remain.
        if (engine::Result<void> forgotten = store.DeleteKey(PositionKey(unit, chapter));
            !forgotten)
            return forgotten;
    }
    return store.DeleteKey(WatchedKey(unit));
}

}  // namespace records

void ChapterMemory::Begin(int unit, int chapter) {
    if (unit < 1 || unit > screen::kUnitCount || chapter < 1 || chapter > records::kChapterCount) {
        engine::log::Error("ChapterMemory: no chapter " + std::to_string(chapter) + " of unit " +
                           std::to_string(unit) + "; nothing of it is recorded");
        return;
    }
    // Only the numbers are set. The place, the length and both flags are not reset, so each
    // chapter needs its own ChapterMemory.
    unit_ = unit;
    chapter_ = chapter;
}

// `work` is a plain function pointer, so the lambdas given to it capture nothing and receive unit,
// chapter and value as arguments. `what` has to be a verb phrase that completes "cannot ..." in
// the log.
void ChapterMemory::Guarded(std::string_view what, engine::Result<void> (*work)(int, int, double),
                            double value) {
    if (unit_ == 0)
        return;
    if (const engine::Result<void> done = work(unit_, chapter_, value); !done) {
        engine::log::Error("chapter " + std::to_string(chapter_) + " of unit " +
                           std::to_string(unit_) + ": cannot " + std::string(what) + ": " +
                           done.error().Text());
    }
}

double ChapterMemory::StartingPoint(double length) {
    if (unit_ == 0)
        return 0;
    std::optional<double> saved;
    // A failed read leaves `saved` empty, and the chapter starts at 0 as if nothing had been
    // stored.
    if (engine::Result<std::optional<double>> read = records::SavedPosition(unit_, chapter_);
        read) {
        saved = *read;
    } else {
        engine::log::Error("chapter " + std::to_string(chapter_) + " of unit " +
                           std::to_string(unit_) +
                           ": cannot read where it was left: " + read.error().Text());
    }
    const double start = records::StartingPoint(saved, length);
    // Reached when the saved value is 0, lies at or past the end, or the length is not finite.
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
    // A length of 0 or NaN leaves the remembered place alone, so length_ stays 0 until a usable
    // length arrives, which RecordPlace relies on.
    if (done_ || !(length > 0))
        return;
    position_ = position;
    length_ = length;
    if (!markedWatched_ && records::PlayedToTheEnd(position, length)) {
        // Set before the store is asked, so a failed write is logged once and not tried again on
        // each following frame.
        markedWatched_ = true;
        Guarded("mark it as watched",
                [](int u, int c, double) { return records::MarkWatched(u, c); });
    }
}

void ChapterMemory::Ended() {
    if (done_)
        return;
    // Once this is set, a later Left or Checkpoint does nothing and cannot save a place for a
    // finished chapter.
    done_ = true;
    // Covers a chapter whose end arrives without a Follow call inside the last 10 s.
    if (!markedWatched_) {
        markedWatched_ = true;
        Guarded("mark it as watched",
                [](int u, int c, double) { return records::MarkWatched(u, c); });
    }
    Guarded("forget where it was left",
            [](int u, int c, double) { return records::ForgetPosition(u, c); });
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
            [](int u, int c, double at) { return records::SavePosition(u, c, at); }, position_);
        engine::log::Info("chapter " + std::to_string(chapter_) + " of unit " +
                          std::to_string(unit_) + " left at " + records::PositionText(position_) +
                          " s");
        return;
    }
    // Too close to an end: the older entry must go as well, or a chapter left at 95 of 100 s would
    // resume at a place saved by an earlier checkpoint.
    Guarded("forget where it was left",
            [](int u, int c, double) { return records::ForgetPosition(u, c); });
}

}  // namespace app
