/*
 * Checks the media clock with times passed in by hand, so the expected positions are exact and
 * nothing sleeps.
 */
#include <gtest/gtest.h>

#include "engine/video/MediaClock.h"

namespace engine::video {
namespace {

TEST(MediaClock, RunsWithTheTimeSourceOnlyWhileNotPaused) {
    MediaClock c;
    c.Set(2.0, 10.0);
    EXPECT_TRUE(c.Paused());
    EXPECT_DOUBLE_EQ(c.Get(11.0), 2.0);  // a new clock starts paused

    c.SetPaused(false, 11.0);
    // The second before the clock was released does not count: 2.0 + (12.5 - 11.0) = 3.5.
    EXPECT_DOUBLE_EQ(c.Get(12.5), 3.5);
    c.SetPaused(true, 12.5);
    EXPECT_DOUBLE_EQ(c.Get(20.0), 3.5);
    c.SetPaused(false, 20.0);
    EXPECT_DOUBLE_EQ(c.Get(21.0), 4.5);
}

TEST(MediaClock, SetMovesThePositionAndKeepsRunning) {
    MediaClock c;
    c.SetPaused(false, 0.0);
    c.Set(7.0, 5.0);
    EXPECT_DOUBLE_EQ(c.Get(6.0), 8.0);
    c.SetPaused(false, 6.0);  // no change
    EXPECT_DOUBLE_EQ(c.Get(6.0), 8.0);
}

}  // namespace
}  // namespace engine::video
