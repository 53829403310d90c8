// What the app remembers of each chapter, in a real preference store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "app/Script/ChapterRecords.h"
#include "engine/storage/PreferenceStore.h"
#include "tests/harness/Must.h"
#include "tests/harness/TestEngine.h"

namespace app {
namespace {

using engine::test::Must;
using engine::test::TestEngine;

TEST(ChapterRecordsRulesTest, ResumesOnlyAwayFromBothEnds) {
    struct Case {
        double position, length;
        bool resume, watched;
    };
    // Comparing with NaN gives false, so a rule written as a negated comparison would turn a NaN
    // into true. Both rules must answer false for it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {15, 30, true, false},   // the middle
        {10, 30, false, false},  // 10 s after the start is not more than 10 s
        {10.001, 30, true, false}, {19.999, 30, true, false},
        {20, 30, false, true},  // 10 s before the end: watched
        {29.5, 30, false, true},   {30, 30, false, true},
        {5, 8, false, false},   // too short a chapter to resume
        {15, 0, false, false},  // no length yet
        {nan, 30, false, false},   {15, nan, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(records::WorthResuming(c.position, c.length), c.resume)
            << c.position << " of " << c.length;
        // The 8 s row serves the resume rule alone. Its watched cell is not compared, because 5 of
        // 8 s leaves 3 s and so lies within the last 10 s, a case checked after the loop.
        if (c.length == 8)
            continue;
        EXPECT_EQ(records::PlayedToTheEnd(c.position, c.length), c.watched)
            << c.position << " of " << c.length;
    }
    // Any position of a chapter of 10 s or less is within 10 s of its end.
    EXPECT_TRUE(records::PlayedToTheEnd(0, 8));
}

// A saved place is used when it lies strictly between 0 and the length. Otherwise the chapter
// starts at 0: with no saved place, at 31 or exactly 30 of 30, or with a length of 0.
TEST(ChapterRecordsRulesTest, ASavedPlaceCountsWhileItLiesWithinTheFile) {
    EXPECT_EQ(records::StartingPoint(15.5, 30), 15.5);
    EXPECT_EQ(records::StartingPoint(std::nullopt, 30), 0);
    EXPECT_EQ(records::StartingPoint(31, 30), 0) << "past the file's length: the file changed";
    EXPECT_EQ(records::StartingPoint(30, 30), 0);
    EXPECT_EQ(records::StartingPoint(0, 30), 0);
    EXPECT_EQ(records::StartingPoint(15, 0), 0) << "no length known";
}

TEST(ChapterRecordsRulesTest, PositionsAreStoredAsSecondsWithThreeDecimals) {
    EXPECT_EQ(records::PositionText(83.24), "83.240");
    EXPECT_EQ(records::PositionText(15), "15.000");
    EXPECT_EQ(records::ParsePosition("83.240"), 83.24);
    EXPECT_EQ(records::ParsePosition("7"), 7.0);
    // The whole text must be a finite number that is not negative. C's strtod would skip the space
    // in " 12", stop before the "s" of "12.5s" and accept "nan" and "inf"; 1e400 is beyond the
    // largest double, about 1.8e308.
    for (const char* bad : {"", "x", "-1.000", "1e400", "12.5s", " 12", "nan", "inf"})
        EXPECT_EQ(records::ParsePosition(bad), std::nullopt) << "\"" << bad << "\"";
    EXPECT_EQ(records::PositionKey(3, 1), "Position_03_01");
    EXPECT_EQ(records::PositionKey(11, 3), "Position_11_03");
    EXPECT_EQ(records::WatchedKey(7), "Watched_07");
}

class ChapterRecordsStoreTest : public ::testing::Test {
  protected:
    bool LoggedError(const std::string& text) {
        for (const auto& line : te_->log().Lines()) {
            if (line.level == engine::LogLevel::Error && line.text.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    std::unique_ptr<TestEngine> te_ = std::make_unique<TestEngine>();
};

TEST_F(ChapterRecordsStoreTest, APositionIsSavedForgottenAndIgnoredWhenDamaged) {
    EXPECT_EQ(Must(records::SavedPosition(3, 1)), std::nullopt);
    Must(records::SavePosition(3, 1, 15.25));
    EXPECT_EQ(Must(engine::prefs().GetString("Position_03_01")), "15.250");
    EXPECT_EQ(Must(records::SavedPosition(3, 1)), 15.25);
    EXPECT_EQ(Must(records::SavedPosition(3, 2)), std::nullopt) << "each chapter has its own";
    Must(records::ForgetPosition(3, 1));
    EXPECT_FALSE(Must(engine::prefs().HasKey("Position_03_01")));

    // This goes past the records functions to plant a text they would not write. Damaged data
    // reads as no saved place and leaves an error line with key and value, so a chapter can still
    // start.
    Must(engine::prefs().SetString("Position_03_02", "half way"));
    EXPECT_EQ(Must(records::SavedPosition(3, 2)), std::nullopt);
    EXPECT_TRUE(LoggedError("\"Position_03_02\" holds \"half way\""));
    // Unit 12 and chapter 4 are out of range. That is a caller's mistake and throws, unlike damage
    // in the store.
    EXPECT_THROW(Must(records::SavePosition(12, 1, 1)), std::invalid_argument);
    EXPECT_THROW(Must(records::SavedPosition(3, 4)), std::invalid_argument);
}

TEST_F(ChapterRecordsStoreTest, MarksAreSetPerChapterAndGoWithTheUnit) {
    using ::testing::ElementsAre;
    EXPECT_THAT(records::Watched(4), ElementsAre(false, false, false));
    Must(records::MarkWatched(4, 2));
    EXPECT_EQ(Must(engine::prefs().GetString("Watched_04")), "0_1_0");
    // Marking a chapter again changes nothing, and marking chapter 3 keeps the mark of chapter 2:
    // the text goes from 0_1_0 to 0_1_1.
    Must(records::MarkWatched(4, 2));
    Must(records::MarkWatched(4, 3));
    EXPECT_EQ(Must(engine::prefs().GetString("Watched_04")), "0_1_1");
    EXPECT_EQ(records::WatchedCount(4), 2);
    EXPECT_EQ(records::WatchedCount(5), 0);

    Must(records::SavePosition(4, 1, 12));
    Must(records::SavePosition(5, 1, 12));
    Must(records::MarkWatched(5, 1));
    Must(records::ForgetUnit(4));
    EXPECT_FALSE(Must(engine::prefs().HasKey("Watched_04")));
    EXPECT_FALSE(Must(engine::prefs().HasKey("Position_04_01")));
    EXPECT_EQ(records::WatchedCount(4), 0);
    EXPECT_EQ(Must(records::SavedPosition(5, 1)), 12.0) << "another unit keeps its records";
    EXPECT_EQ(records::WatchedCount(5), 1);

    // Too few cells, a cell that is no number, no text and too many cells: a damaged value counts
    // as no marks at all, not as the part that can be read.
    for (const char* bad : {"1_1", "1_x_0", "", "1_1_1_1"}) {
        Must(engine::prefs().SetString("Watched_06", bad));
        EXPECT_EQ(records::WatchedCount(6), 0) << bad;
        EXPECT_TRUE(LoggedError("\"Watched_06\" cannot be read"));
    }
}

TEST_F(ChapterRecordsStoreTest, AChapterIsFollowedFromItsStartToWhereItIsLeft) {
    struct Case {
        const char* what;
        double leftAt;
        bool ended;
        std::optional<double> saved;
        bool watched;
    };
    const Case cases[] = {
        {"left at its middle", 15, false, 15.0, false},
        {"sought back into its first 10 s", 8, false, std::nullopt, false},
        {"left in its last 10 s", 25, false, std::nullopt, true},
        {"played to its end", 30, true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The store lives through all the cases, so a watched mark from one case would otherwise
        // show up in the next.
        Must(records::ForgetUnit(3));
        Must(records::SavePosition(3, 1, 14));  // from an earlier visit
        ChapterMemory memory;
        memory.Begin(3, 1);
        EXPECT_EQ(memory.StartingPoint(30), 14);
        // Playback is reported in half-second steps: leaving at 15 reports 14, 14.5 and 15. For
        // the case that leaves at 8 the loop does not run, and the call after it reports the jump
        // back from 14 to 8, which must drop the earlier place.
        for (double t = 14; t <= c.leftAt; t += 0.5)
            memory.Follow(t, 30);
        memory.Follow(c.leftAt, 30);  // or sought back to it
        if (c.ended)
            memory.Ended();
        memory.Left();
        memory.Left();  // the screen's teardown after the end or the back button
        EXPECT_EQ(Must(records::SavedPosition(3, 1)), c.saved);
        EXPECT_EQ(records::Watched(3)[0], c.watched);
        EXPECT_FALSE(records::Watched(3)[1]);
    }
}

TEST_F(ChapterRecordsStoreTest, APlaceIsKeptWhenTheAppGoesToTheBackgroundAndPlayGoesOn) {
    ChapterMemory memory;
    memory.Begin(2, 3);
    EXPECT_EQ(memory.StartingPoint(40), 0);
    memory.Follow(12, 40);
    // A checkpoint stores the place without ending the visit, so the same memory goes on following
    // and leaving later replaces 12 with 18.
    memory.Checkpoint();
    EXPECT_EQ(Must(records::SavedPosition(2, 3)), 12.0);
    memory.Follow(18, 40);
    memory.Left();
    EXPECT_EQ(Must(records::SavedPosition(2, 3)), 18.0);
}

TEST_F(ChapterRecordsStoreTest, APlaceBeyondTheFileStartsAtZeroAndAChapterNeverPreparedKeepsIt) {
    Must(records::SavePosition(2, 1, 45));
    ChapterMemory changed;
    changed.Begin(2, 1);
    EXPECT_EQ(changed.StartingPoint(30), 0);
    EXPECT_TRUE(te_->LogContains("the saved position 45.000 s is not within its 30.000 s"));

    // A file that does not open gives no length: what was saved stays.
    ChapterMemory missing;
    // Neither StartingPoint nor Follow is called, so Left has no length to judge the place by and
    // must not erase it. The 45 is still stored because the memory above was never left.
    missing.Begin(2, 1);
    missing.Left();
    EXPECT_EQ(Must(records::SavedPosition(2, 1)), 45.0);
}

}  // namespace
}  // namespace app
