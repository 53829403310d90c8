/*
 * Plays real files through the whole video player under a virtual clock and checks frames, times,
 * pixels, events and sound. A step moves the clock by a thirtieth of a second, the frame period of
 * most of these checks, so frame numbers can be predicted exactly. The first step after SetUrl
 * completes the preparation and the next one shows frame 1. Pixel checks convert the I420 texture
 * back to RGB, and the audio tests start the engine with an output they can inspect.
 */
#include <chrono>
#include <cmath>
#include <set>

#include "engine/video/VideoPlayer.h"
#include "tests/engine/video/VideoFixture.h"

namespace engine::test {
namespace {

// The frame period of the 30 frames per second files and the largest error allowed after a seek.
constexpr double kFrame = 1.0 / 30.0;

class VideoPlayerTest : public VideoFixture {};

TEST_F(VideoPlayerTest, AUrlOnAnEnabledPlayerPreparesAndPlays) {
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    EXPECT_EQ(p->texture(), nullptr);
    p->SetUrl(Media("video_only.mp4"));
    EXPECT_LT(p->frame(), 1);
    Step();  // the virtual clock waits for the preparation
    EXPECT_EQ(events.prepared, 1);
    // Preparing and showing take separate steps: the player is playing now, but its first picture
    // comes with the next one.
    EXPECT_LT(p->frame(), 1);
    EXPECT_TRUE(p->isPrepared());
    EXPECT_TRUE(p->isPlaying());
    EXPECT_NEAR(p->length(), 3.0, 0.05);
    ASSERT_NE(p->texture(), nullptr);
    EXPECT_EQ(p->texture()->width(), 320);
    EXPECT_EQ(p->texture()->height(), 240);
    EXPECT_EQ(p->texture()->format(), TextureFormat::I420);
    Step();
    EXPECT_EQ(p->frame(), 1);
    EXPECT_TRUE(p->texture()->HasPixels());
    // Frames are numbered from 1 while time starts at 0, so frame n is shown at (n - 1) / 30 s.
    EXPECT_DOUBLE_EQ(p->time(), 0.0);
}

TEST_F(VideoPlayerTest, ThirtyStepsOfAThirtiethShowThirtyFrames) {
    VideoPlayer* p = MakePlayer();
    p->SetUrl(Media("h264_aac.mp4"));
    Step();
    ASSERT_TRUE(p->isPrepared());
    std::vector<int64_t> frames;
    uint64_t version = p->texture()->version();
    for (int i = 0; i < 30; ++i) {
        Step();
        // The version must rise in each step, which shows that new pixels reached the texture and
        // not just that the frame number moved.
        EXPECT_GT(p->texture()->version(), version) << "step " << i;
        version = p->texture()->version();
        frames.push_back(p->frame());
    }
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(frames[i], i + 1);
    EXPECT_EQ(p->droppedFrames(), 0u);
    // Frame 30 starts after 29 periods, at about 0.967 s.
    EXPECT_NEAR(p->time(), 29 * kFrame, 1e-6);
}

TEST_F(VideoPlayerTest, ASeekLandsWithinAFrameAndDropsFramesFromBefore) {
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->SetUrl(Media("video_only.mp4"));
    // One step prepares and ten show frames 1 to 10.
    Step(11);
    ASSERT_EQ(p->frame(), 10);
    // Between the key frames at 1 s and 2 s.
    p->SetTime(1.5);
    EXPECT_DOUBLE_EQ(p->time(), 1.5);
    Step();
    EXPECT_EQ(events.seeks, 1);
    EXPECT_NEAR(p->shownPts(), 1.5, kFrame);
    // 1.5 s is 45 periods, so the frame there is number 46. Decoding has to start at the key frame
    // at 1 s, and the frames before the target must not be shown.
    EXPECT_EQ(p->frame(), 46);
    int64_t last = p->frame();
    for (int i = 0; i < 10; ++i) {
        Step();
        EXPECT_EQ(p->frame(), last + 1);
        last = p->frame();
    }
    // Seeks back and forth: only the last one counts, and it completes once.
    p->SetTime(2.5);
    p->SetTime(0.2);
    Step();
    // One completion for the seek to 1.5 and one for the pair just made.
    EXPECT_EQ(events.seeks, 2);
    EXPECT_NEAR(p->shownPts(), 0.2, kFrame);
}

TEST_F(VideoPlayerTest, TheEndRaisesTheLoopPointAndStops) {
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->SetUrl(Media("video_only.mp4"));
    std::set<int64_t> shown;
    ASSERT_TRUE(StepUntil([&] {
        // Steps before the first picture report a number below 1 and are left out. The set then
        // has one entry for each of the 90 frames, so a skipped frame would show as a smaller
        // size.
        if (p->frame() >= 1)
            shown.insert(p->frame());
        return events.loopPoints > 0;
    }));
    EXPECT_EQ(shown.size(), 90u);
    EXPECT_FALSE(p->isPlaying());
    // At the end the position is the length of the file, not the 2.967 s at which the last frame
    // starts.
    EXPECT_NEAR(p->time(), 3.0, 0.05);
    const int64_t last = p->frame();
    Step(10);
    EXPECT_EQ(p->frame(), last);
    EXPECT_EQ(events.loopPoints, 1);
    // Play at the end starts over.
    p->Play();
    Step(2);
    EXPECT_EQ(p->frame(), 2);  // the seek to the start shows frame 1, then it runs
}

TEST_F(VideoPlayerTest, LoopingStartsOverAfterTheLoopPoint) {
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->isLooping = true;
    p->SetUrl(Media("video_only.mp4"));
    ASSERT_TRUE(StepUntil([&] { return events.loopPoints > 0; }));
    // The frame after the loop point already shows the first picture, so looping costs no empty
    // step.
    Step();
    EXPECT_EQ(p->frame(), 1);
    EXPECT_TRUE(p->isPlaying());
    Step(5);
    EXPECT_EQ(p->frame(), 6);
    EXPECT_EQ(events.seeks, 0);  // looping is not a seek of the user
}

// A real-time run paces its frames; the steps to a video's first picture
// (the session ready, the first picture due) need not wait for the pace
// (see FramePacer), later frames keep it.
TEST_F(VideoPlayerTest, TheStepsToTheFirstPictureWakeTheLoopUrgently) {
    // A deadline of now turns the wait into a poll. Take then clears the signal, so that the next
    // call reports just the wakes raised after this one.
    const auto urgent = [&] {
        const bool raised =
            engine_->wakeSignal()->WaitUrgentUntil(std::chrono::steady_clock::now());
        engine_->wakeSignal()->Take();
        return raised;
    };
    VideoPlayer* p = MakePlayer();
    p->SetUrl(Media("video_only.mp4"));
    // The decoder works in real time, so this first wait has a real deadline, unlike the steps of
    // the virtual clock.
    ASSERT_TRUE(engine_->wakeSignal()->WaitUrgentUntil(std::chrono::steady_clock::now() +
                                                       std::chrono::seconds(20)))
        << "the session's first picture is decoded";
    engine_->wakeSignal()->Take();
    Step();  // prepared, and playing
    EXPECT_LT(p->frame(), 1);
    EXPECT_TRUE(urgent()) << "the first picture is shown in the next frame";
    Step();
    EXPECT_EQ(p->frame(), 1);
    Step(3);
    // The result is ignored: this clears whatever the steps above raised, so that the check below
    // concerns the resume alone.
    urgent();
    p->Pause();
    p->Play();
    EXPECT_FALSE(urgent()) << "a resumed video keeps the pace";
}

TEST_F(VideoPlayerTest, PauseHoldsThePositionAndPlayResumes) {
    VideoPlayer* p = MakePlayer();
    p->SetUrl(Media("h264_aac.mp4"));
    Step(16);
    p->Pause();
    const double at = p->time();
    const int64_t frame = p->frame();
    EXPECT_FALSE(p->isPlaying());
    Step(30);
    EXPECT_DOUBLE_EQ(p->time(), at);
    EXPECT_EQ(p->frame(), frame);
    p->Play();
    Step();
    // The frame right after the held one: the 30 paused steps must not be caught up.
    EXPECT_EQ(p->frame(), frame + 1);
}

TEST_F(VideoPlayerTest, PreparingAPreparedPlayerRaisesPreparedAgain) {
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->SetUrl(Media("video_only.mp4"));
    Step(3);
    p->Prepare();
    Step();
    EXPECT_EQ(events.prepared, 2);
    // The first three steps reach frame 2 and this one shows frame 3. A player that had started
    // over would be behind that.
    EXPECT_GE(p->frame(), 3);  // the position is kept
}

TEST_F(VideoPlayerTest, AFileUrlAndADisabledPlayer) {
    PlayerEvents events;
    VideoPlayer* p = MakePlayer(&events);
    p->SetEnabled(false);
    p->SetUrl("file://" + Media("video_only.mp4"));
    Step(3);
    EXPECT_EQ(events.prepared, 0);  // a disabled player waits
    p->SetEnabled(true);
    // The first step after enabling prepares and the second shows frame 1, as if the URL had just
    // been set.
    Step(2);
    EXPECT_EQ(events.prepared, 1);
    EXPECT_EQ(p->frame(), 1);
    p->SetEnabled(false);  // stops the threads; the picture stays
    EXPECT_FALSE(p->isPrepared());
    EXPECT_TRUE(p->texture()->HasPixels());
    EXPECT_TRUE(events.errors.empty());
}

// Reads the colour at (x, y) of an I420 texture as RGB (BT.601, limited range).
struct Rgb {
    int r, g, b;
};
// The colour of a pixel of I420 pixels, in the texture's matrix and range.
Rgb PixelAt(const Texture& t, int x, int y) {
    const auto& p = t.planes();
    // The weights of red and blue in luma, for BT.601 unless the texture names another matrix.
    // They define the whole conversion, since the three weights sum to one.
    double kr = 0.299, kb = 0.114;
    if (t.colours().matrix == ColourMatrix::BT709) {
        kr = 0.2126;
        kb = 0.0722;
    } else if (t.colours().matrix == ColourMatrix::BT2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const bool full = t.colours().range == ColourRange::Full;
    // Limited range maps luma 16 to 0 and 235 to 1, hence the offset of 16 and the divisor 219.
    // Rows are reached through the pitch, because a row in memory can be longer than the picture
    // is wide.
    const double Y = (p.data[0][y * p.pitch[0] + x] - (full ? 0 : 16)) / (full ? 255.0 : 219.0);
    // Chroma has half the resolution in both directions, so four pixels share one sample. Its
    // neutral value is 128, and limited range spans 224 steps around it.
    const double U = (p.data[1][(y / 2) * p.pitch[1] + x / 2] - 128) / (full ? 255.0 : 224.0);
    const double V = (p.data[2][(y / 2) * p.pitch[2] + x / 2] - 128) / (full ? 255.0 : 224.0);
    const double kg = 1 - kr - kb;
    const double r = Y + 2 * (1 - kr) * V;
    const double b = Y + 2 * (1 - kb) * U;
    // Solves Y = kr * r + kg * g + kb * b for green once red and blue are known.
    const double g = (Y - kr * r - kb * b) / kg;
    auto clamp = [](double v) {
        // Lossy coding can push a channel slightly below 0 or above 1, so it is clamped before
        // rounding.
        return static_cast<int>(std::lround(std::fmin(255, std::fmax(0, v * 255))));
    };
    return {clamp(r), clamp(g), clamp(b)};
}

TEST_F(VideoPlayerTest, DecodedPixelsShowTheKnownPattern) {
    struct Case {
        double time;
        int x, y;
        Rgb expected;
    };
    // The lower left is red at 0.5 s and green at 1.5 s, so a seek that showed a picture from the
    // wrong time would fail. The upper corners keep their colours and check the conversion.
    const Case cases[] = {
        {0.5, 40, 40, {255, 0, 0}},   {0.5, 280, 40, {0, 0, 255}}, {0.5, 40, 200, {255, 0, 0}},
        {1.5, 40, 40, {255, 0, 0}},   {1.5, 280, 40, {0, 0, 255}}, {1.5, 40, 200, {0, 255, 0}},
        {1.5, 280, 200, {0, 255, 0}},
    };
    // Decoded as 4:2:0 (shown as it is) and as 4:4:4 (converted).
    for (const char* file : {"pattern.mp4", "pattern_yuv444.mp4"}) {
        SCOPED_TRACE(file);
        VideoPlayer* p = MakePlayer();
        p->SetUrl(Media(file));
        Step();
        // Paused, so that each seek below leaves its own picture standing while it is sampled.
        p->Pause();
        for (const Case& c : cases) {
            p->SetTime(c.time);
            Step();
            // The 4:4:4 file must have been converted by now, since PixelAt reads chroma at half
            // resolution.
            ASSERT_EQ(p->texture()->format(), TextureFormat::I420);
            ASSERT_EQ(p->texture()->width(), 320);
            const Rgb got = PixelAt(*p->texture(), c.x, c.y);
            // The wide tolerance allows for losses in the coding, while pure red, green and blue
            // remain far apart.
            EXPECT_NEAR(got.r, c.expected.r, 24) << "t=" << c.time << " at " << c.x << "," << c.y;
            EXPECT_NEAR(got.g, c.expected.g, 24) << "t=" << c.time << " at " << c.x << "," << c.y;
            EXPECT_NEAR(got.b, c.expected.b, 24) << "t=" << c.time << " at " << c.x << "," << c.y;
        }
        engine_->scenes().Destroy(&p->object());
        Step();
    }
}

TEST_F(VideoPlayerTest, FullRangePicturesAreShownInTheirLevels) {
    // The same grey in 16-235 and in 0-255 levels looks the same on screen:
    // the texture names the levels its pixels are in.
    for (const char* file : {"grey_yuv420p.mp4", "grey_yuvj420p.mp4"}) {
        SCOPED_TRACE(file);
        VideoPlayer* p = MakePlayer();
        p->SetUrl(Media(file));
        Step(2);
        ASSERT_EQ(p->frame(), 1);
        const Rgb got = PixelAt(*p->texture(), 160, 120);
        // Grey 200 is stored as about 188 in limited levels and as 200 in full ones. Taking one
        // for the other gives about 188 or 214, both outside the tolerance of 4.
        EXPECT_NEAR(got.r, 200, 4);
        EXPECT_NEAR(got.g, 200, 4);
        EXPECT_NEAR(got.b, 200, 4);
        engine_->scenes().Destroy(&p->object());
        Step();
    }
}

TEST_F(VideoPlayerTest, EveryKindOfFilePlaysToItsEnd) {
    struct Case {
        const char* file;
        int width, height;
        double length;
    };
    const Case cases[] = {
        {"h264_aac_1080p30.mp4", 1920, 1080, 2.0},   {"h264_720p60.mp4", 1280, 720, 2.0},
        {"portrait_1080x1920.mp4", 1080, 1920, 1.0}, {"odd_854x480.mp4", 854, 480, 2.0},
        {"video_only.mp4", 320, 240, 3.0},           {"variable_rate.mkv", 320, 240, 3.0},
        {"mpeg4_part2.mp4", 352, 288, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PlayerEvents events;
        VideoPlayer* p = MakePlayer(&events);
        p->SetUrl(Media(c.file));
        // The longest file lasts 3 s, or about 90 steps, so 400 is a generous limit. An error ends
        // the wait early and is reported below.
        ASSERT_TRUE(
            StepUntil([&] { return events.loopPoints > 0 || !events.errors.empty(); }, 400));
        EXPECT_TRUE(events.errors.empty());
        EXPECT_EQ(p->texture()->width(), c.width);
        EXPECT_EQ(p->texture()->height(), c.height);
        EXPECT_NEAR(p->length(), c.length, 0.1);
        EXPECT_NEAR(p->time(), c.length, 0.1);
        EXPECT_GT(p->presentedFrames(), 10u);
        // Removes the player before its events go out of scope and before the next file is opened.
        engine_->scenes().Destroy(&p->object());
        Step();
    }
}

class VideoPlayerAudioTest : public VideoFixture {
  protected:
    // Replaces the fixture's usual start: the same step of a thirtieth, but with the test audio
    // output that audio_ refers to.
    void SetUp() override { StartEngine(1.0 / 30.0, true); }
};

TEST_F(VideoPlayerAudioTest, SoundGoesToAStreamedTrackWithItsVolumeAndMute) {
    VideoPlayer* p = MakePlayer();
    // Set before a source or a stream exists, so the player has to remember it and apply it when
    // the stream is made.
    p->SetDirectAudioVolume(0, 0.25f);
    p->SetUrl(Media("h264_aac.mp4"));
    Step();
    auto stream = audio_->last();
    ASSERT_NE(stream, nullptr);
    EXPECT_FLOAT_EQ(stream->volume(), 0.25f);
    Step(5);
    EXPECT_GT(stream->framesWritten(), 0u);
    EXPECT_FALSE(stream->paused());
    // The sine has sound in it.
    auto samples = stream->Consume(4800);
    ASSERT_FALSE(samples.empty());
    float peak = 0;
    for (float s : samples)
        peak = std::fmax(peak, std::fabs(s));
    EXPECT_GT(peak, 0.05f);

    p->SetDirectAudioMute(0, true);
    EXPECT_TRUE(stream->muted());
    EXPECT_TRUE(p->GetDirectAudioMute(0));
    p->SetDirectAudioMute(0, false);
    EXPECT_FALSE(stream->muted());

    p->Pause();
    EXPECT_TRUE(stream->paused());
    const int flushes = stream->flushes();
    p->SetTime(2.0);
    Step();
    // Sound buffered from before the seek belongs to the old position and has to be thrown away,
    // even while paused.
    EXPECT_GT(stream->flushes(), flushes);
    // Without consumption the track fills up; the picture still runs.
    p->Play();
    const int64_t frame = p->frame();
    Step(20);
    // FramesPlayed stands still while nothing is consumed. A picture timed by the sound would stop
    // here, so 20 frames in 20 steps show that it follows the engine's clock.
    EXPECT_EQ(p->frame(), frame + 20);
}

TEST_F(VideoPlayerAudioTest, ATrackIsOnlyMadeForAVideoWithSound) {
    VideoPlayer* p = MakePlayer();
    p->SetUrl(Media("video_only.mp4"));
    Step(2);
    // The engine does have an audio output here, so the empty list shows that the player asked for
    // no stream.
    EXPECT_TRUE(audio_->streams().empty());
    EXPECT_EQ(p->frame(), 1);
}

}  // namespace
}  // namespace engine::test
