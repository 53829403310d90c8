#include <gtest/gtest.h>

#include <chrono>

#include "engine/video/MediaFrames.h"
#include "engine/video/PlaybackSession.h"
#include "engine/video/VideoPlayer.h"
#include "tests/engine/video/VideoFixture.h"

namespace engine::test {
namespace {

constexpr double kFrame = 1.0 / 30.0;

// The first frame of `serial` that the decoders queue.
video::VideoFrame* FirstOf(video::PlaybackSession& s, int serial) {
    auto& q = s.videoFrames();
    for (int i = 0; i < 200; ++i) {
        q.WaitFor(1, serial, std::chrono::milliseconds(100));
        video::VideoFrame* f = q.Front();
        if (!f)
            continue;
        if (f->serial == serial)
            return f;
        q.Pop();
    }
    return nullptr;
}

// The decoders drop what lies before an exact seek's target (skipping the
// pictures that nothing refers to): the first frame queued is the one at
// the target, then every frame after it; the last one when the target lies
// past the end. A key-frame seek queues the key frame nearest the target.
class PlaybackSessionSeek : public ::testing::TestWithParam<const char*> {};

TEST_P(PlaybackSessionSeek, TheDecodersQueueTheTargetFirst) {
    video::PlaybackSession s(Media(GetParam()), false, 2);
    s.WaitOpened(std::chrono::milliseconds(10000));
    ASSERT_EQ(s.state(), video::SessionState::Ready);
    struct Case {
        double target;
        video::SeekMode mode;
        double first;
    };
    const Case cases[] = {
        {1.5, video::SeekMode::Exact, 1.5},  // between the key frames at 1 s and 2 s
        {0.0, video::SeekMode::Exact, 0.0},
        {9.0, video::SeekMode::Exact, 89 * kFrame},  // past the end: the last frame
        {1.4, video::SeekMode::KeyFrame, 1.0},       // nearer 1 s than 2 s
        {1.6, video::SeekMode::KeyFrame, 2.0},
        // Nearest by the time the picture shows, also where the index keeps
        // decoding times (which come earlier with reordered frames).
        {1.45, video::SeekMode::KeyFrame, 1.0},
        {1.55, video::SeekMode::KeyFrame, 2.0},
    };
    for (const Case& c : cases) {
        const int serial = s.Seek(c.target, c.mode);
        video::VideoFrame* f = FirstOf(s, serial);
        ASSERT_NE(f, nullptr) << c.target;
        EXPECT_NEAR(f->pts, c.first, kFrame / 2) << c.target;
        if (c.mode != video::SeekMode::Exact || c.first > 2.5)
            continue;
        const double first = f->pts;
        for (int k = 1; k <= 3; ++k) {
            s.videoFrames().Pop();
            ASSERT_TRUE(s.videoFrames().WaitFor(1, serial, std::chrono::milliseconds(5000)));
            EXPECT_NEAR(s.videoFrames().Front()->pts, first + k * kFrame, kFrame / 2)
                << c.target << " + " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlaybackSessionSeek, ::testing::Values("video_only.mp4", "b_frames.mp4"),
    [](const auto& info) {
        return std::string(info.param).substr(0, std::string(info.param).find('.'));
    });

TEST(FrameSeconds, AFrameWithoutATimeStampFollowsTheOneBeforeIt) {
    EXPECT_DOUBLE_EQ(video::FrameSeconds(3000, 1.0 / 1000, 0.5, 9.0), 2.5);
    EXPECT_DOUBLE_EQ(video::FrameSeconds(AV_NOPTS_VALUE, 1.0 / 1000, 0.5, 1.25), 1.25);
}

class VideoSeekTest : public VideoFixture {};

TEST_F(VideoSeekTest, ASeekOnAnOpenPlayerShowsTheTargetFrameFirstAndNoFrameBeforeIt) {
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->SetUrl(Media("video_only.mp4"));
    Step(11);
    p->Pause();
    for (const double target : {1.5, 2.5, 0.5}) {
        const uint64_t shown = p->presentedFrames();
        const uint64_t version = p->texture()->version();
        p->SetTime(target);
        Step();
        EXPECT_EQ(p->presentedFrames(), shown + 1) << target;
        EXPECT_EQ(p->texture()->version(), version + 1) << target;
        EXPECT_NEAR(p->shownPts(), target, kFrame / 2) << target;
    }
    EXPECT_EQ(events.seeks, 3);
    EXPECT_EQ(p->droppedFrames(), 0u);
    p->Play();
    Step();
    EXPECT_NEAR(p->shownPts(), 0.5 + kFrame, kFrame / 2);
}

TEST_F(VideoSeekTest, PreviewsShowKeyFramesAndLeaveThePlayPositionAlone) {
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->SetUrl(Media("video_only.mp4"));
    Step(16);
    p->Pause();
    const double at = p->time();
    const double shownAt = p->shownPts();

    p->Preview(1.4);
    Step();
    EXPECT_EQ(p->previewsShown(), 1u);
    EXPECT_NEAR(p->shownPts(), 1.0, kFrame / 2);
    EXPECT_DOUBLE_EQ(p->time(), at);
    // Asked for twice before the first is shown: the latest wins.
    p->Preview(0.2);
    p->Preview(2.3);
    Step(2);
    EXPECT_EQ(p->previewsShown(), 3u);
    EXPECT_NEAR(p->shownPts(), 2.0, kFrame / 2);
    EXPECT_DOUBLE_EQ(p->time(), at);
    EXPECT_EQ(events.seeks, 0);
    // The same place again, as a finger resting on the slider asks for it
    // every frame: nothing is decoded or shown again.
    for (int i = 0; i < 5; ++i) {
        p->Preview(2.3);
        Step();
    }
    EXPECT_EQ(p->previewsShown(), 3u);

    // Play without a seek goes on from where it was paused.
    p->Play();
    Step();
    EXPECT_NEAR(p->shownPts(), shownAt, kFrame * 1.5);
    // While playing, a preview is ignored.
    p->Preview(2.0);
    Step();
    EXPECT_EQ(p->previewsShown(), 3u);

    // The release seeks exactly.
    p->Pause();
    p->Preview(2.6);
    Step();
    p->SetTime(1.5);
    Step();
    EXPECT_EQ(events.seeks, 1);
    EXPECT_NEAR(p->shownPts(), 1.5, kFrame / 2);
}

// Previews at the end of a video leave it ended: Play starts over, and no
// further loop point is raised.
TEST_F(VideoSeekTest, PreviewsAfterTheEndLeavePlayStartingOver) {
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->SetUrl(Media("video_only.mp4"));
    ASSERT_TRUE(StepUntil([&] { return events.loopPoints > 0; }));
    Step();
    ASSERT_FALSE(p->isPlaying());
    p->Preview(1.0);
    Step();
    EXPECT_NEAR(p->shownPts(), 1.0, kFrame / 2);
    p->Play();
    Step();
    EXPECT_TRUE(p->isPlaying());
    EXPECT_NEAR(p->shownPts(), 0.0, kFrame / 2);
    EXPECT_EQ(events.loopPoints, 1);
}

TEST_F(VideoSeekTest, AnUprightPhoneVideoIsReportedAndShownUpright) {
    VideoPlayer* p = MakePlayer();
    p->SetUrl(Media("pattern_rotated.mp4"));
    Step(2);
    ASSERT_TRUE(p->isPrepared());
    EXPECT_EQ(p->width(), 240);
    EXPECT_EQ(p->height(), 320);
    ASSERT_NE(p->texture(), nullptr);
    // The fixture's matrix turns the stored picture a quarter counter-clockwise.
    EXPECT_EQ(p->texture()->rotation(), 270);
    // The stored pictures keep their own size.
    EXPECT_EQ(p->texture()->width(), 320);
    EXPECT_EQ(p->texture()->height(), 240);
    VideoPlayer* plain = MakePlayer();
    plain->SetUrl(Media("pattern.mp4"));
    Step(2);
    EXPECT_EQ(plain->width(), 320);
    EXPECT_EQ(plain->texture()->rotation(), 0);
}

class VideoSoundTest : public VideoFixture {
  protected:
    void SetUp() override { StartEngine(1.0 / 30.0, true); }
};

TEST_F(VideoSoundTest, ASoundThatCannotBeDecodedIsLoggedOnceWithTheFileAndReason) {
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->SetUrl(Media("unknown_sound.mp4"));
    ASSERT_TRUE(StepUntil([&] { return events.loopPoints > 0; }));
    EXPECT_TRUE(events.errors.empty());
    EXPECT_GE(p->presentedFrames(), 80u);
    int lines = 0;
    for (const auto& line : sink_->Lines()) {
        if (line.text.find("unknown_sound.mp4: the sound cannot be decoded") != std::string::npos) {
            EXPECT_EQ(line.level, LogLevel::Error);
            EXPECT_NE(line.text.find("no decoder"), std::string::npos) << line.text;
            ++lines;
        }
    }
    EXPECT_EQ(lines, 1);
}

// With the sound as the master clock the pictures follow the sound that was
// played, not the engine's time.
TEST_F(VideoSoundTest, PicturesFollowThePlayedSound) {
    VideoPlayer* p = MakePlayer();
    p->SetClockSource(ClockSource::Sound);
    p->SetUrl(Media("h264_aac.mp4"));
    Step(3);
    auto stream = audio_->last();
    ASSERT_NE(stream, nullptr);
    ASSERT_GT(stream->BufferedFrames(), 0u);
    // Nothing played yet: the picture holds while engine time runs.
    const double held = p->shownPts();
    Step(10);
    EXPECT_NEAR(p->shownPts(), held, kFrame / 2);
    // Half a second of sound played: the picture jumps there, late frames dropped.
    stream->Consume(24000);
    Step();
    EXPECT_NEAR(p->shownPts(), held + 0.5, kFrame);
    EXPECT_GT(p->droppedFrames(), 0u);
    EXPECT_LT(std::abs(p->avDrift()), kFrame);
    // A tenth more: three frames on.
    const double before = p->shownPts();
    stream->Consume(4800);
    Step();
    EXPECT_NEAR(p->shownPts(), before + 0.1, kFrame);
}

// Sound that starts after the picture: the pictures before it come on the
// engine's time, and the played sound leads from where it starts.
TEST_F(VideoSoundTest, PicturesBeforeALateSoundAreShownAndTheSoundLeadsFromItsStart) {
    VideoPlayer* p = MakePlayer();
    p->SetClockSource(ClockSource::Sound);
    p->SetUrl(Media("late_sound.mp4"));
    Step(2);
    auto stream = audio_->last();
    ASSERT_NE(stream, nullptr);
    Step(12);
    EXPECT_NEAR(p->shownPts(), 12 * kFrame, kFrame / 2);
    EXPECT_EQ(p->droppedFrames(), 0u);
    EXPECT_EQ(stream->BufferedFrames(), 0u);
    // At half a second the sound starts; nothing played yet, the picture holds.
    Step(4);
    ASSERT_GT(stream->BufferedFrames(), 0u);
    const double held = p->shownPts();
    EXPECT_NEAR(held, 0.5, kFrame);
    Step(5);
    EXPECT_NEAR(p->shownPts(), held, kFrame / 2);
    stream->Consume(4800);
    Step();
    EXPECT_NEAR(p->shownPts(), held + 0.1, kFrame);
}

}  // namespace
}  // namespace engine::test
