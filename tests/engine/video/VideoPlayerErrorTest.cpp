#include "engine/video/VideoPlayer.h"
#include "tests/engine/video/VideoFixture.h"

namespace engine::test {
namespace {

class VideoPlayerErrorTest : public VideoFixture {};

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
        {"", "no URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        PlayerEvents events;
        VideoPlayer* p = MakePlayer(&events);
        if (c.url.empty()) {
            p->Prepare();
        } else {
            p->SetUrl(c.url);
        }
        ASSERT_TRUE(StepUntil([&] { return !events.errors.empty(); }, 30));
        EXPECT_NE(events.errors[0].find(c.reason), std::string::npos) << events.errors[0];
        Step(5);
        EXPECT_EQ(events.prepared, 0);
        EXPECT_EQ(events.errors.size(), 1u);
        EXPECT_FALSE(p->isPrepared());
        EXPECT_LT(p->frame(), 1);
        // The player can be asked again and fails the same way.
        if (!c.url.empty()) {
            p->Prepare();
            ASSERT_TRUE(StepUntil([&] { return events.errors.size() == 2; }, 30));
        }
        engine_->scenes().Destroy(&p->object());
        Step();
    }
}

TEST_F(VideoPlayerErrorTest, AFileCutShortPlaysUpToTheCutThenRaisesTheError) {
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->SetUrl(Media("truncated_index_first.mp4"));
    ASSERT_TRUE(StepUntil([&] { return !events.errors.empty() || events.loopPoints > 0; }, 200));
    EXPECT_EQ(events.prepared, 1);
    EXPECT_EQ(events.loopPoints, 0);
    EXPECT_NE(events.errors[0].find("truncated"), std::string::npos) << events.errors[0];
    EXPECT_GT(p->presentedFrames(), 10u);
    EXPECT_LT(p->time(), p->length() - 0.5);
    EXPECT_FALSE(p->isPlaying());
    Step(10);
    EXPECT_EQ(events.errors.size(), 1u);
}

TEST_F(VideoPlayerErrorTest, StoppingAPlayerWhilePreparingJoinsItsThreads) {
    PlayerEvents events;
    VideoPlayer* disabled = MakePlayer(&events);
    disabled->SetUrl(Media("h264_aac_1080p30.mp4"));
    disabled->SetEnabled(false);
    Step(3);
    EXPECT_EQ(events.prepared, 0);
    // An engine that ends while a player prepares and one plays.
    MakePlayer()->SetUrl(Media("h264_aac.mp4"));
    Step(3);
    MakePlayer()->SetUrl(Media("h264_720p60.mp4"));
    engine_.reset();
}

}  // namespace
}  // namespace engine::test
