#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Result.h"

namespace app {

// What the app remembers of each chapter for the family, in the preference
// store: where a chapter was left, to start there next time, and which
// chapters were watched. Keys (UU the unit, CC the chapter, two digits):
//   "Position_UU_CC"  the seconds where the chapter was left, "83.240"
//   "Watched_UU"      the unit's three chapters, 1 for watched: "0_1_0"
// A store that fails a change or a read gives back its engine::Error; a
// stored value that cannot be read counts as none, with an error logged.
namespace records {

inline constexpr int kChapterCount = 3;
// A chapter left this close to its start starts again at 0; one played this
// close to its end counts as watched.
inline constexpr double kEdgeSeconds = 10;

std::string PositionKey(int unit, int chapter);
std::string WatchedKey(int unit);

// Left at `position` of `length` seconds: far enough from both ends to start
// there next time.
bool WorthResuming(double position, double length);
// Played to within the edge of its end.
bool PlayedToTheEnd(double position, double length);
// Where a chapter of `length` seconds starts, given what was saved: the
// saved place while it lies within the file (a file that changed may be
// shorter now), else the start.
double StartingPoint(std::optional<double> saved, double length);

// The stored form of a position and its reading: seconds with three
// decimals; nothing for text that is not a finite number of 0 or more.
std::string PositionText(double seconds);
std::optional<double> ParsePosition(std::string_view text);

engine::Result<std::optional<double>> SavedPosition(int unit, int chapter);
engine::Result<void> SavePosition(int unit, int chapter, double seconds);
engine::Result<void> ForgetPosition(int unit, int chapter);

// Chapter 1 first. For showing: a store that cannot be read shows none,
// with an error logged.
std::array<bool, kChapterCount> Watched(int unit);
int WatchedCount(int unit);
engine::Result<void> MarkWatched(int unit, int chapter);

// The unit's positions and marks go, as when its files are removed.
engine::Result<void> ForgetUnit(int unit);

}  // namespace records

// Follows one chapter as it plays and records it: where it starts, that it
// was watched once it passes within the edge of its end, and where it was
// left. Store failures are logged, never thrown: the chapter plays on.
class ChapterMemory {
  public:
    // Nothing is recorded until the chapter is known.
    void Begin(int unit, int chapter);
    // Once the length is known: where to start (0: the start).
    double StartingPoint(double length);
    // Every frame while the chapter is prepared.
    void Follow(double position, double length);
    // The chapter reached its end: watched, and starts at 0 next time.
    void Ended();
    // The screen goes (back, quit, the app's end): the place it was left
    // at is saved, or forgotten when it is too close to either end.
    void Left();
    // The app goes to the background, where it may be ended without a
    // word: the place is saved as on leaving, and following goes on.
    void Checkpoint();

  private:
    void RecordPlace();
    void Guarded(std::string_view what, engine::Result<void> (*work)(int, int, double),
                 double value = 0);

    int unit_ = 0;
    int chapter_ = 0;
    double position_ = 0;
    double length_ = 0;
    bool markedWatched_ = false;
    bool done_ = false;  // ended or left: nothing more to record
};

}  // namespace app
