/*
 * Walks the video player through its play states: idle, opening with or without the wish to play,
 * playing, paused and ended. Calls such as Play, Pause and SetTime change the reported state at
 * once, while opening and seeking finish in later steps. The tests therefore check the state right
 * after a call and again after stepping. They also count the events, to show that each request is
 * answered once.
 */
#include "engine/video/VideoPlayer.h"
#include "tests/engine/video/VideoFixture.h"

namespace engine::test {
namespace {

class VideoPlayerStateTest : public VideoFixture {
  protected:
    // A player on `file`, prepared and paused at its first picture.
    VideoPlayer* PausedPlayer(PlayerEvents* events, const char* file = "video_only.mp4") {
        VideoPlayer* p = MakePlayer(events);
        p->SetUrl(Media(file));
        EXPECT_EQ(p->state(), PlayState::OpeningToPlay);
        // Pausing during the opening does not cancel it. It withdraws the wish to play, so the
        // state goes from OpeningToPlay to Opening and ends in Paused.
        p->Pause();
        EXPECT_EQ(p->state(), PlayState::Opening);
        EXPECT_FALSE(p->isPlaying());
        Step();
        EXPECT_EQ(p->state(), PlayState::Paused);
        return p;
    }
};

TEST_F(VideoPlayerStateTest, OpeningEndsPausedOrPlayingAsLastAsked) {
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    EXPECT_EQ(p->state(), PlayState::Idle);
    p->SetUrl(Media("video_only.mp4"));
    EXPECT_EQ(p->state(), PlayState::OpeningToPlay);
    EXPECT_TRUE(p->isPlaying());
    EXPECT_FALSE(p->isPrepared());
    // The last call made before the opening finishes decides, so the player goes on to Playing.
    p->Pause();
    p->Play();
    Step();
    EXPECT_EQ(p->state(), PlayState::Playing);
    EXPECT_TRUE(p->isPrepared());
    EXPECT_EQ(events.prepared, 1);

    VideoPlayer* paused = PausedPlayer(nullptr);
    Step(5);
    EXPECT_LT(paused->frame(), 1) << "a paused player waits for Play to show its first picture";
    paused->Play();
    EXPECT_EQ(paused->state(), PlayState::Playing);
    Step();
    EXPECT_EQ(paused->frame(), 1);
}

TEST_F(VideoPlayerStateTest, PlayingPausedAndEndedAndBack) {
    PlayerEvents events;
    VideoPlayer* p = PausedPlayer(&events);
    p->Play();
    Step(10);
    p->Pause();
    EXPECT_EQ(p->state(), PlayState::Paused);
    const double at = p->time();
    Step(5);
    EXPECT_DOUBLE_EQ(p->time(), at);

    p->Play();
    // The loop point is raised at the end of a player that does not loop as well, so it serves
    // here as the end event.
    ASSERT_TRUE(StepUntil([&] { return events.loopPoints == 1; }, 200));
    EXPECT_EQ(p->state(), PlayState::Ended);
    EXPECT_FALSE(p->isPlaying());
    EXPECT_TRUE(p->isPrepared());
    // Pause at the end changes nothing; Play starts over.
    p->Pause();
    EXPECT_EQ(p->state(), PlayState::Ended);
    p->Play();
    EXPECT_EQ(p->state(), PlayState::Playing);
    Step(3);
    // Three steps of 1/30 s come to at most 0.1 s, far from the 3 s at which the player stood.
    EXPECT_LT(p->time(), 0.2);
    ASSERT_TRUE(StepUntil([&] { return events.loopPoints == 2; }, 200));

    // A seek from the end leaves it paused at the new place.
    p->SetTime(1.0);
    EXPECT_EQ(p->state(), PlayState::Paused);
    // The position is the target straight away, before the seek has completed and raised its
    // event.
    EXPECT_DOUBLE_EQ(p->time(), 1.0);
    ASSERT_TRUE(StepUntil([&] { return events.seeks == 1; }, 30));
    EXPECT_EQ(p->state(), PlayState::Paused);
    // The picture shown may be up to one frame away from the time asked for.
    EXPECT_NEAR(p->shownPts(), 1.0, 1.0 / 30);
}

TEST_F(VideoPlayerStateTest, ALoopingPlayerStaysPlaying) {
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->isLooping = true;
    p->SetUrl(Media("video_only.mp4"));
    ASSERT_TRUE(StepUntil([&] { return events.loopPoints == 1; }, 200));
    EXPECT_EQ(p->state(), PlayState::Playing);
    Step(5);
    EXPECT_LT(p->time(), 0.5);
    EXPECT_EQ(events.seeks, 0) << "starting over is no seek of the user's";
}

TEST_F(VideoPlayerStateTest, SeeksInARowCompleteOnceAtTheLastTarget) {
    PlayerEvents events;
    VideoPlayer* p = PausedPlayer(&events);
    p->SetTime(0.5);
    // Replaces the seek to 0.5 before a step has run, so a single completion is expected.
    p->SetTime(2.0);
    EXPECT_DOUBLE_EQ(p->time(), 2.0) << "a seek under way reports its target";
    ASSERT_TRUE(StepUntil([&] { return events.seeks > 0; }, 30));
    // Extra steps give a wrongly kept first seek the time to complete and be counted.
    Step(3);
    EXPECT_EQ(events.seeks, 1);
    EXPECT_NEAR(p->shownPts(), 2.0, 1.0 / 30);
    EXPECT_EQ(p->state(), PlayState::Paused);
}

TEST_F(VideoPlayerStateTest, APreviewLeavesThePlayPositionUntilPlay) {
    PlayerEvents events;
    VideoPlayer* p = PausedPlayer(&events, "h264_aac.mp4");
    p->Play();
    Step(10);
    p->Pause();
    const double at = p->time();
    // A preview changes the picture shown but not time(), the state or the count of seeks.
    p->Preview(2.0);
    ASSERT_TRUE(StepUntil([&] { return p->previewsShown() == 1; }, 30));
    EXPECT_DOUBLE_EQ(p->time(), at);
    EXPECT_EQ(p->state(), PlayState::Paused);
    p->Play();
    Step(2);
    // Two steps move on by about 0.067 s, so the picture has to be within 0.1 s of the old
    // position. One left from the preview would be near 2.0.
    EXPECT_NEAR(p->shownPts(), at, 0.1) << "back to the play position";
    EXPECT_EQ(events.seeks, 0);
}

TEST_F(VideoPlayerStateTest, FailureAndHidingCloseTheSource) {
    PlayerEvents events;
    VideoPlayer* broken = MakePlayer(&events);
    broken->SetUrl(Media("garbage.mp4"));
    ASSERT_TRUE(StepUntil([&] { return !events.errors.empty(); }, 30));
    EXPECT_EQ(broken->state(), PlayState::Idle);
    EXPECT_FALSE(broken->isPlaying());

    VideoPlayer* p = PausedPlayer(nullptr);
    p->Play();
    Step(3);
    // Disabling closes the source at once, so the length is zero too. The URL is kept, and
    // enabling opens it again with the intent to play.
    p->SetEnabled(false);
    EXPECT_EQ(p->state(), PlayState::Idle);
    EXPECT_EQ(p->length(), 0);
    p->SetEnabled(true);
    EXPECT_EQ(p->state(), PlayState::OpeningToPlay);
    Step();
    EXPECT_EQ(p->state(), PlayState::Playing);
}

TEST_F(VideoPlayerStateTest, APreparedEventAskedOfAReplacedSourceIsNotRaised) {
    PlayerEvents events;
    VideoPlayer* p = PausedPlayer(&events);
    EXPECT_EQ(events.prepared, 1);
    p->Prepare();  // raises prepared again at the next tick
    // Arrives before the tick that would have answered Prepare. That answer belonged to the old
    // source and is dropped, so the count goes from 1 to 2 and not to 3.
    p->SetUrl(Media("h264_aac.mp4"));
    Step();
    EXPECT_EQ(events.prepared, 2) << "only the new source's";
    p->Prepare();
    Step();
    EXPECT_EQ(events.prepared, 3);
}

}  // namespace
}  // namespace engine::test
