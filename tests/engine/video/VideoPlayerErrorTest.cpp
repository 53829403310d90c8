/*
 * Runs a video player on sources that are missing, damaged, cut short or taken away in
 * mid-preparation. A failure has to reach both the error event and the log, once for each attempt,
 * and leave the player unprepared. A file that is merely cut short plays what it has and then ends
 * normally. The last test tears players down while they are still opening.
 */
#include "engine/video/VideoPlayer.h"
#include "tests/engine/video/VideoFixture.h"

namespace engine::test {
namespace {

class VideoPlayerErrorTest : public VideoFixture {
  protected:
    bool LoggedError(const std::string& text) const {
        for (const LogLine& line : sink_->Lines()) {
            if (line.level == LogLevel::Error && line.text.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST_F(VideoPlayerErrorTest, BrokenSourcesRaiseTheErrorEventWithAReason) {
    struct Case {
        std::string url;
        std::string reason;
    };
    const Case cases[] = {
        {Media("no_such_file.mp4"), "No such file or directory"},
        {Media("garbage.mp4"), "garbage.mp4"},
        {Media("truncated.mp4"), "truncated.mp4"},
        {Media("unknown_codec.mp4"), "no decoder"},
        {Media("audio_only.mp4"), "has no video stream"},
        {Media("empty.mp4"), "empty.mp4"},
        {"", "no URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        PlayerEvents events;
        VideoPlayer* p = MakePlayer(&events);
        // SetUrl starts the preparation by itself on an enabled player. The case without a URL has
        // to call Prepare to provoke the error.
        if (c.url.empty()) {
            p->Prepare();
        } else {
            p->SetUrl(c.url);
        }
        ASSERT_TRUE(StepUntil([&] { return !events.errors.empty(); }, 30));
        EXPECT_NE(events.errors[0].find(c.reason), std::string::npos) << events.errors[0];
        // The log says which file and why, at error level.
        EXPECT_TRUE(LoggedError(events.errors[0])) << events.errors[0];
        // Further frames must not raise the same error again.
        Step(5);
        EXPECT_EQ(events.prepared, 0);
        EXPECT_EQ(events.errors.size(), 1u);
        EXPECT_FALSE(p->isPrepared());
        EXPECT_LT(p->frame(), 1);
        // The player can be asked again and fails the same way.
        if (!c.url.empty()) {
            // A failed player is not stuck: asking again makes a fresh attempt with its own error
            // event.
            p->Prepare();
            ASSERT_TRUE(StepUntil([&] { return events.errors.size() == 2; }, 30));
        }
        // The player goes before events, which lives for one pass of the loop.
        engine_->scenes().Destroy(&p->object());
        Step();
    }
}

TEST_F(VideoPlayerErrorTest, AFileCutShortPlaysToItsLastFrameThenEnds) {
    // Index at the front, data cut off part way: what was read plays, then
    // the end comes, so that a screen waiting for it goes on.
    for (const char* file : {"truncated_index_first.mp4", "cut_60.mp4"}) {
        SCOPED_TRACE(file);
        // The second message looked for below does not name its file, so a line left from the
        // previous file would satisfy the check.
        sink_->Clear();
        PlayerEvents events;
        VideoPlayer* p = MakePlayer(&events);
        p->SetUrl(Media(file));
        // Waiting for either outcome lets an unexpected error stop the loop at once instead of
        // using up 200 steps.
        ASSERT_TRUE(
            StepUntil([&] { return !events.errors.empty() || events.loopPoints > 0; }, 200));
        EXPECT_EQ(events.prepared, 1);
        EXPECT_EQ(events.loopPoints, 1);
        EXPECT_TRUE(events.errors.empty());
        EXPECT_GT(p->presentedFrames(), 10u);
        // The length still describes the whole file, while the position stops at least half a
        // second short of it.
        EXPECT_LT(p->time(), p->length() - 0.5);
        EXPECT_EQ(p->state(), PlayState::Ended);
        EXPECT_TRUE(LoggedError(std::string(file) + ": the file is truncated or damaged"));
        EXPECT_TRUE(LoggedError("it ends after its last whole frame"));
        Step(10);
        EXPECT_EQ(events.loopPoints, 1);
        engine_->scenes().Destroy(&p->object());
        Step();
    }
}

TEST_F(VideoPlayerErrorTest, StoppingAPlayerWhilePreparingJoinsItsThreads) {
    PlayerEvents events;
    // Disabled right after opening began, the player must drop the preparation: no prepared event
    // may follow in the next frames.
    VideoPlayer* disabled = MakePlayer(&events);
    disabled->SetUrl(Media("h264_aac_1080p30.mp4"));
    disabled->SetEnabled(false);
    Step(3);
    EXPECT_EQ(events.prepared, 0);
    // An engine that ends while a player prepares and one plays.
    MakePlayer()->SetUrl(Media("h264_aac.mp4"));
    Step(3);
    MakePlayer()->SetUrl(Media("h264_720p60.mp4"));
    // Reached with one player three frames into its file and another that has just begun to open.
    // There is nothing to assert afterwards; the test passes if the destruction returns.
    engine_.reset();
}

}  // namespace
}  // namespace engine::test
