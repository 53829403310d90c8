// The chapter video screen on the virtual clock, playing real decoded
// chapter videos (8 s each, made by content-gen for unit 5).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "app/Script/AudioManager.h"
#include "app/Script/DataManager.h"
#include "app/Script/InitMedia.h"
#include "app/video/MoviePlayerCtrl.h"
#include "engine/render/Renderer.h"
#include "engine/script/Script.h"
#include "engine/script/ScriptRunner.h"
#include "engine/storage/PreferenceStore.h"
#include "engine/tween/Tween.h"
#include "engine/ui/ProgressBar.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"
#include "tests/app/Script/ScreenTestSupport.h"
#include "tests/harness/FrameProbe.h"
#include "tests/harness/Must.h"
#include "tests/harness/TestEngine.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using engine::SceneObject;
using engine::test::FrameProbe;
using engine::test::Must;
using engine::test::TestEngine;
using engine::test::TestEngineOptions;

// Checks InitMedia from two sides: its static rounding and formatting rules are called directly,
// while its running behaviour goes through a fixture that gives each test a fresh engine with its
// own copy of the chapter files. A test opens the scene, moves virtual time forward in steps, then
// compares the player's position with the labels, slider, bar and button states. Expected values
// mostly come from this length, so a slider fraction of 0.75 means 6 s. Times for the sliding bars
// count from the moment the video reports itself prepared, which the fixture records.
constexpr double kLength = 8.0;  // seconds of each test chapter
const std::string kUnit5 = std::string(MEDIA_CONTENT_DIR) + "/content/units/05";

// The order of the two roundings shows in the near-half cases: 2.500004 first becomes 2.5 and then
// the even 2, while 3.499996 becomes 3.5 and then 4. Minutes wrap at the hour, so 3725 s, which is
// 1 h 2 min 5 s, reads 02:05. NaN and infinity count as zero.
TEST(InitMediaRules, RoundsToEvenAtFiveDecimalsThenToAWholeNumber) {
    const struct {
        float seconds;
        int32_t whole;
        const char* text;
    } cases[] = {
        {2.5f, 2, "00:02"},
        {3.5f, 4, "00:04"},
        {59.6f, 60, "01:00"},
        {75.0f, 75, "01:15"},
        {3725.0f, 3725, "02:05"},
        {0.0f, 0, "00:00"},
        {2.500004f, 2, "00:02"},
        {3.499996f, 4, "00:04"},
        {1.49f, 1, "00:01"},
        {3599.4f, 3599, "59:59"},
        {3600.0f, 3600, "00:00"},
        {std::numeric_limits<float>::quiet_NaN(), 0, "00:00"},
        {std::numeric_limits<float>::infinity(), 0, "00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InitMedia::roundFn(c.seconds), c.whole) << c.seconds;
        EXPECT_EQ(InitMedia::TimeText(InitMedia::roundFn(c.seconds)), c.text) << c.seconds;
    }
}

TEST(InitMediaRules, TheBarShowsTheTruncatedPercentage) {
    EXPECT_EQ(InitMedia::BarValue(0.427f), 42);
    // Rounding would give 100 here; truncation keeps the bar at 99 until the fraction reaches 1.
    EXPECT_EQ(InitMedia::BarValue(0.999f), 99);
    EXPECT_EQ(InitMedia::BarValue(1.0f), 100);
    EXPECT_EQ(InitMedia::BarValue(0.0f), 0);
    EXPECT_EQ(InitMedia::BarValue(std::numeric_limits<float>::quiet_NaN()), 0);
}

class InitMediaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so a missing video is reported
        // once here instead of as a string of playback failures.
        ASSERT_TRUE(fs::exists(kUnit5 + "/PL_03_05_Chapter_02.mp4")) << "content-gen did not run";
        TestEngineOptions o;
        o.width = 960;
        o.height = 540;
        te_ = std::make_unique<TestEngine>(o);
        dm_ = test::KeptDataManager(*te_);
        fs::create_directories(te_->dataDir() + "/05");
        for (int c = 1; c <= 3; ++c) {
            const std::string name = "PL_03_05_Chapter_0" + std::to_string(c) + ".mp4";
            // Each test works on copies in its own data directory, which lets the missing-file
            // test delete one without touching the shared content.
            fs::copy_file(kUnit5 + "/" + name, te_->dataDir() + "/05/" + name);
        }
        dm_->Unit_num = 5;
        // Book_num and Mediastate differ on purpose in their numbers: the opened file is expected
        // to be Chapter_02, following Book_num, while the logged chapter is 3.
        dm_->Book_num = 2;
        dm_->Mediastate = DataManager::_media::Media_chapter_3;
    }
    void TearDown() override { te_.reset(); }

    // Opens "Media" as the unit screen leaves it.
    void Open() {
        ASSERT_TRUE(te_->LoadScene("Media"));
        te_->Step();
        screen_ = te_->scenes().FindFirstWithComponent<InitMedia>();
        ASSERT_NE(screen_, nullptr);
        ASSERT_EQ(screen_->DM, dm_);
    }
    // Opens the screen and runs until the video plays.
    void OpenPlaying() {
        Open();
        ASSERT_TRUE(te_->StepUntil([&] { return Prepared(); }, 120));
        preparedAt_ = Now();
        ASSERT_TRUE(te_->StepUntil([&] { return Player().frame() >= 1; }, 60));
    }

    engine::VideoPlayer& Player() { return *screen_->MPC->PlayerComponent(); }
    bool Prepared() { return te_->LogContains("영상 나오나요?????"); }
    double Now() { return te_->engine().time().time; }
    std::string Scene() { return test::ActiveSceneName(*te_); }
    bool Shown(const engine::Ref<SceneObject>& o) { return o && o->isActive(); }
    float TopY() { return screen_->TopObj->localPosition().y; }
    float BottomY() { return screen_->BottomObj->localPosition().y; }
    engine::Rect RectOf(const SceneObject& o) {
        auto r = te_->engine().Require<engine::UiSystem>().ScreenRect(o);
        EXPECT_TRUE(r) << o.Path();
        return r.value_or(engine::Rect{});
    }
    // Taps the video area away from the bars.
    void TapVideo() { te_->Click(480, 270); }
    // A point on the seek slider at the fraction `f` of its length.
    engine::Vec2 OnSlider(float f) {
        const engine::Rect r = RectOf(screen_->MovBar->object());
        return {r.x + r.width * f, r.y + r.height / 2};
    }
    std::string CurrentText() { return screen_->CurrentTime->text; }

    std::unique_ptr<TestEngine> te_;
    DataManager* dm_ = nullptr;
    InitMedia* screen_ = nullptr;
    double preparedAt_ = 0;
};

TEST_F(InitMediaTest, OpensTheChapterFileOfTheUnitAndChapterAsAFileUrl) {
    EXPECT_EQ(InitMedia::ChapterUrl(5, 2),
              "file://" + te_->dataDir() + "/05/PL_03_05_Chapter_02.mp4");
    EXPECT_EQ(InitMedia::ChapterUrl(11, 3),
              "file://" + te_->dataDir() + "/11/PL_03_11_Chapter_03.mp4");
    Open();
    const std::string url = "file://" + te_->dataDir() + "/05/PL_03_05_Chapter_02.mp4";
    EXPECT_EQ(Player().url(), url);
    EXPECT_TRUE(te_->log().ContainsExactly(url));
    EXPECT_TRUE(te_->LogContains("챕터_3 재생"));
    EXPECT_TRUE(te_->LogContains("MPC 플레이"));
    // The slider and the current time show from the start.
    EXPECT_TRUE(screen_->MovBar->object().isActive());
    EXPECT_TRUE(screen_->CurrentTime->object().isActive());
}

TEST_F(InitMediaTest, TheLabelsSliderAndBarFollowTheVideo) {
    OpenPlaying();
    EXPECT_EQ(screen_->TotalTime->text, "00:08");
    for (double at : {1.2, 2.5, 4.9}) {
        // Advances only by what is left until the target, counted from preparation. After the stop
        // at 1.2 s, the target 2.5 needs about 1.3 s more, so the time spent in OpenPlaying does
        // not add up.
        te_->AdvanceTime(at - (Now() - preparedAt_));
        SCOPED_TRACE("at " + std::to_string(at));
        const float position = screen_->MPC->GetCurrentDuration();
        const float played = screen_->MPC->GetSeekBarValue();
        // Guards the comparisons below, which would also agree with each other if the video stood
        // still at zero.
        ASSERT_GT(position, 0.5f);
        EXPECT_EQ(CurrentText(), InitMedia::TimeText(InitMedia::roundFn(position)));
        EXPECT_FLOAT_EQ(screen_->MovBar->value(), played);
        EXPECT_EQ(screen_->Bsd->currentValue(), static_cast<int>(played * 100));
    }
}

// The slider, the bar and the labels change with the picture, so the screen
// is drawn once per new video frame, not once per engine frame, with the
// bars shown (they stay 3 s after the play starts) and once they have left.
TEST_F(InitMediaTest, APlayingChapterPresentsOncePerNewVideoFrameWithTheBarsShownOrHidden) {
    OpenPlaying();
    auto& renderer = te_->engine().Require<engine::Renderer>();
    for (const double from : {0.3, 4.0}) {
        SCOPED_TRACE(from < 3 ? "bars shown" : "bars hidden");
        te_->AdvanceTime(from - (Now() - preparedAt_));
        const uint64_t presents = renderer.presentCount();
        const uint64_t pictures = Player().presentedFrames();
        const uint64_t frames = te_->engine().time().frameCount;
        te_->AdvanceTime(2.0);
        ASSERT_EQ(TopY(), from < 3 ? 0.0f : 150.0f);
        const uint64_t newPictures = Player().presentedFrames() - pictures;
        ASSERT_GE(newPictures, 45u);  // 25 pictures a second
        EXPECT_LT(newPictures, te_->engine().time().frameCount - frames);
        EXPECT_EQ(renderer.presentCount() - presents, newPictures);
    }
}

TEST_F(InitMediaTest, At42Point7PercentTheSliderIsAbout0Point427AndTheBar42) {
    OpenPlaying();
    te_->AdvanceTime(0.5);
    // Paused first, so that the ten frames stepped after the seek do not carry the position past
    // the expected place.
    screen_->MPC->PauseVideo();
    screen_->MPC->SetSeekBarValue(0.427f);
    te_->Step(10);
    EXPECT_NEAR(screen_->MPC->GetCurrentDuration(), 0.427 * kLength, 0.05);
    EXPECT_NEAR(screen_->MovBar->value(), 0.427f, 0.005f);
    EXPECT_EQ(screen_->Bsd->currentValue(), 42);
    // 0.427 of 8 s is 3.416 s, which rounds to 3.
    EXPECT_EQ(CurrentText(), "00:03");
}

TEST_F(InitMediaTest, APressHoldsTheTimeLabelAndTheReleaseSeeksAndResumes) {
    OpenPlaying();
    te_->AdvanceTime(2.0);
    const engine::Vec2 down = OnSlider(0.25f), to = OnSlider(0.75f);
    te_->PointerDown(down.x, down.y);
    te_->Step();
    EXPECT_TRUE(screen_->Touchstate);
    const float held = screen_->MPC->GetCurrentDuration();
    // Dragging: the video stays paused; the label shows the finger's time
    // and the bar follows the finger.
    for (int i = 1; i <= 10; ++i) {
        te_->PointerMove(down.x + (to.x - down.x) * i / 10, down.y);
        te_->Step(3);
        EXPECT_EQ(CurrentText(), InitMedia::TimeText(InitMedia::roundFn(
                                     screen_->MovBar->value() * screen_->MPC->GetDuration())));
    }
    EXPECT_FLOAT_EQ(screen_->MPC->GetCurrentDuration(), held);
    EXPECT_EQ(CurrentText(), "00:06");
    EXPECT_NEAR(screen_->MovBar->value(), 0.75f, 0.01f);
    EXPECT_EQ(screen_->Bsd->currentValue(), static_cast<int>(screen_->MovBar->value() * 100));

    te_->PointerUp(to.x, to.y);
    te_->Step();
    EXPECT_FALSE(screen_->Touchstate);
    EXPECT_TRUE(Shown(screen_->PauseButton));
    EXPECT_FALSE(Shown(screen_->PlayButton));
    te_->AdvanceTime(0.5);
    // It plays on from the slider's place.
    const float after = screen_->MPC->GetCurrentDuration();
    EXPECT_GT(after, 0.75 * kLength);
    EXPECT_LT(after, 0.75 * kLength + 0.8);
    te_->AdvanceTime(0.5);
    EXPECT_GT(screen_->MPC->GetCurrentDuration(), after + 0.3);
    EXPECT_EQ(CurrentText(),
              InitMedia::TimeText(InitMedia::roundFn(screen_->MPC->GetCurrentDuration())));
}

// The test chapters have a key frame every second.
TEST_F(InitMediaTest, DraggingShowsTheKeyFrameNearestTheFingerAndTheReleaseSeeksExactly) {
    OpenPlaying();
    te_->AdvanceTime(1.0);
    const engine::Vec2 down = OnSlider(0.15f);
    te_->PointerDown(down.x, down.y);
    te_->Step(2);
    ASSERT_TRUE(screen_->Touchstate);
    // The press itself shows the key frame nearest it.
    EXPECT_NEAR(Player().shownPts(), 1.0, 0.01);
    const float held = screen_->MPC->GetCurrentDuration();
    auto& renderer = te_->engine().Require<engine::Renderer>();
    for (float f : {0.2f, 0.33f, 0.47f, 0.6f, 0.81f, 0.55f}) {
        SCOPED_TRACE(f);
        const engine::Vec2 at = OnSlider(f);
        te_->PointerMove(at.x, at.y);
        const uint64_t shown = Player().previewsShown();
        const uint64_t presents = renderer.presentCount();
        te_->Step(2);
        const double finger = screen_->MovBar->value() * kLength;
        EXPECT_NEAR(Player().shownPts(), std::round(finger), 0.01) << "finger at " << finger;
        EXPECT_EQ(Player().previewsShown(), shown + 1);
        EXPECT_GT(renderer.presentCount(), presents) << "the preview is drawn";
        // The play position stays where the press paused it; the label
        // shows the finger's time.
        EXPECT_FLOAT_EQ(screen_->MPC->GetCurrentDuration(), held);
        EXPECT_EQ(CurrentText(), InitMedia::TimeText(InitMedia::roundFn(finger)));
    }
    // A finger at rest asks for the same place every frame: its key frame
    // is decoded and drawn once.
    const uint64_t shown = Player().previewsShown();
    te_->Step(10);
    EXPECT_EQ(Player().previewsShown(), shown);

    const engine::Vec2 up = OnSlider(0.55f);
    const float value = screen_->MovBar->value();
    te_->PointerUp(up.x, up.y);
    te_->Step();
    EXPECT_FALSE(screen_->Touchstate);
    // The release shows the frame at the slider's place, not its key frame,
    // and plays on from there.
    EXPECT_NEAR(Player().shownPts(), value * kLength, 0.041);
    te_->AdvanceTime(0.5);
    EXPECT_NEAR(screen_->MPC->GetCurrentDuration(), value * kLength + 0.5, 0.1);
    EXPECT_EQ(Player().previewsShown(), shown);
}

// A tour's drag goes through the pointer as a finger does: the picture
// shows key frames on the way, and the release seeks where it ends.
TEST_F(InitMediaTest, AScriptedDragShowsPreviewsOnItsWayAndSeeksWhereItEnds) {
    OpenPlaying();
    te_->AdvanceTime(0.5);
    std::set<double> previewed;
    te_->engine().AddService(std::make_unique<FrameProbe>([&] {
        if (screen_->Touchstate)
            previewed.insert(Player().shownPts());
    }));
    auto* runner = te_->engine().AddService(std::make_unique<engine::ScriptRunner>(
        engine::ParseScript(R"({"steps": [{"drag": "Canvas/BottomBar/MovBar", "to": 0.9}]})",
                            "drag.json")
            .value(),
        engine::ScriptSettings{}));
    ASSERT_TRUE(te_->StepUntil(
        [&] { return runner->outcome() != engine::ScriptRunner::Outcome::Running; }, 120));
    EXPECT_EQ(runner->outcome(), engine::ScriptRunner::Outcome::Passed) << runner->failure();
    // The key frames from about 1 s to 7 s were shown while the finger moved.
    EXPECT_GE(previewed.size(), 5u);
    EXPECT_TRUE(previewed.count(7.0));
    te_->Step(2);
    EXPECT_FALSE(screen_->Touchstate);
    EXPECT_NEAR(Player().shownPts(), 0.9 * kLength, 0.1);
}

TEST_F(InitMediaTest, TheBarsLeaveTheScreenThreeSecondsAfterThePlayStartsAndTapsToggleThem) {
    OpenPlaying();
    // Held at its start, so that it does not end before the case does.
    screen_->MPC->PauseVideo();
    const double elapsed = Now() - preparedAt_;
    // Brings the clock to 2.9 s after preparation, just before the bars are due to leave.
    te_->AdvanceTime(2.9 - elapsed);
    EXPECT_EQ(TopY(), 0.0f);
    EXPECT_EQ(BottomY(), 0.0f);
    EXPECT_TRUE(screen_->MoveState);
    te_->AdvanceTime(0.7);  // 3 s, then half a second of moving
    EXPECT_FALSE(screen_->MoveState);
    EXPECT_EQ(TopY(), InitMedia::kTopOut);
    EXPECT_EQ(BottomY(), InitMedia::kBottomOut);
    // Out there, neither bar shows any part of itself.
    EXPECT_LE(RectOf(*screen_->TopObj).y + RectOf(*screen_->TopObj).height, 0.0f);
    // Screen y grows downwards and the window is 540 high, so the bottom bar's upper edge must be
    // at or below that line.
    EXPECT_GE(RectOf(*screen_->BottomObj).y, 540.0f);

    // A tap brings them back, and they leave again three seconds later.
    TapVideo();
    EXPECT_TRUE(screen_->MoveState);
    // The logged values are those from before the tap is applied: MoveState reads False there
    // though it is already true afterwards.
    EXPECT_TRUE(te_->LogContains("TouchState: FalseMoveState: False"));
    te_->AdvanceTime(0.6);
    EXPECT_EQ(TopY(), 0.0f);
    EXPECT_EQ(BottomY(), 0.0f);
    // Together with the 0.6 s above this is 3.6 s after the tap: three seconds of delay, half a
    // second of moving and a small margin.
    te_->AdvanceTime(3.0);
    EXPECT_FALSE(screen_->MoveState);
    EXPECT_EQ(TopY(), InitMedia::kTopOut);

    // Shown again, a tap hides them at once and nothing brings them back.
    TapVideo();
    te_->AdvanceTime(0.6);
    ASSERT_EQ(TopY(), 0.0f);
    TapVideo();
    EXPECT_FALSE(screen_->MoveState);
    // Long enough for the delay begun by the previous tap to run out as well. If that one still
    // acted as a toggle, the bars would return here.
    te_->AdvanceTime(3.5);
    EXPECT_EQ(TopY(), InitMedia::kTopOut);
    EXPECT_EQ(BottomY(), InitMedia::kBottomOut);
    EXPECT_FALSE(screen_->MoveState);
}

// A finger resting on the slider keeps the bars; they leave three seconds
// after it lets go.
TEST_F(InitMediaTest, TheBarsStayWhileTheSliderIsHeldAndLeaveThreeSecondsAfterTheRelease) {
    OpenPlaying();
    const engine::Vec2 at = OnSlider(0.5f);
    te_->PointerDown(at.x, at.y);
    te_->AdvanceTime(5.0);
    EXPECT_TRUE(screen_->MoveState);
    EXPECT_EQ(TopY(), 0.0f);
    EXPECT_EQ(BottomY(), 0.0f);
    te_->PointerUp(at.x, at.y);
    te_->AdvanceTime(2.8);
    EXPECT_EQ(BottomY(), 0.0f) << "the delay starts again at the release";
    te_->AdvanceTime(0.8);
    EXPECT_FALSE(screen_->MoveState);
    EXPECT_EQ(BottomY(), InitMedia::kBottomOut);
}

TEST(InitMediaRules, TheHeldTimeIsTheSlidersShareOfTheLength) {
    EXPECT_FLOAT_EQ(InitMedia::HeldTime(0.75f, 8.0f), 6.0f);
    EXPECT_FLOAT_EQ(InitMedia::HeldTime(1.5f, 8.0f), 8.0f);
    EXPECT_FLOAT_EQ(InitMedia::HeldTime(0.5f, std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST_F(InitMediaTest, ATapWhileTheBarsMoveInCancelsOnlyTheTopBarsTween) {
    OpenPlaying();
    screen_->MPC->PauseVideo();
    te_->AdvanceTime(3.6);
    ASSERT_FALSE(screen_->MoveState);
    TapVideo();  // moving in
    // Inside the half-second move, so both tweens are still running when the next tap comes.
    te_->AdvanceTime(0.2);
    // Saved now because the next tap replaces both ids.
    const auto topIn = screen_->TopIndex, bottomIn = screen_->BottomIndex;
    auto& tween = te_->engine().Require<engine::Tween>();
    ASSERT_TRUE(tween.IsRunning(topIn) && tween.IsRunning(bottomIn));
    TapVideo();  // out again
    EXPECT_FALSE(tween.IsRunning(topIn));
    // The old bottom tween has about 0.3 s left while the new one takes 0.5 s. The new one
    // therefore finishes last, and the bar comes to rest outside the screen.
    EXPECT_TRUE(tween.IsRunning(bottomIn));
    EXPECT_NE(screen_->TopIndex, topIn);
    EXPECT_NE(screen_->BottomIndex, bottomIn);
    te_->AdvanceTime(0.6);
    EXPECT_EQ(TopY(), InitMedia::kTopOut);
    EXPECT_EQ(BottomY(), InitMedia::kBottomOut);
}

TEST_F(InitMediaTest, PauseStopAndPlayButtonsEachRestartTheHidingDelay) {
    OpenPlaying();
    te_->AdvanceTime(2.0);
    te_->Click(RectOf(*screen_->PauseButton).x + 10, RectOf(*screen_->PauseButton).y + 10);
    EXPECT_TRUE(Shown(screen_->PlayButton));
    EXPECT_FALSE(Shown(screen_->PauseButton));
    const float paused = screen_->MPC->GetCurrentDuration();
    // About 4 s after the start: the first delay would have ended at 3 s, while the one restarted
    // by the pause runs until about 5 s.
    te_->AdvanceTime(2.0);  // past the first delay, within the new one
    EXPECT_FLOAT_EQ(screen_->MPC->GetCurrentDuration(), paused);
    EXPECT_TRUE(screen_->MoveState);
    EXPECT_EQ(TopY(), 0.0f);

    screen_->Play();
    EXPECT_FALSE(Shown(screen_->PlayButton));
    EXPECT_TRUE(Shown(screen_->PauseButton));
    te_->AdvanceTime(0.5);
    EXPECT_GT(screen_->MPC->GetCurrentDuration(), paused + 0.3);

    screen_->Stop();
    te_->Step(2);
    EXPECT_EQ(screen_->MPC->GetCurrentDuration(), 0.0f);
    EXPECT_TRUE(Shown(screen_->PlayButton));
    // Play after a stop prepares the video again and plays it from the start.
    screen_->Play();
    // Preparing takes some frames, so the test waits for the position to move instead of advancing
    // a fixed time.
    ASSERT_TRUE(te_->StepUntil([&] { return screen_->MPC->GetCurrentDuration() > 0.2f; }, 120));
    // The pause was at about 2 s, so a position below 1 s shows that play began again from the
    // start.
    EXPECT_LT(screen_->MPC->GetCurrentDuration(), 1.0f);
}

TEST_F(InitMediaTest, WithTheMuteFlagSetTheVideoIsSilentFromTheFirstFrame) {
    dm_->isMute = true;
    bool loud = false;
    uint64_t frames = 0;
    te_->engine().AddService(std::make_unique<FrameProbe>([&] {
        auto* media = te_->scenes().FindFirstWithComponent<InitMedia>();
        engine::VideoPlayer* vp = media && media->MPC ? media->MPC->PlayerComponent() : nullptr;
        if (!vp)
            return;
        ++frames;
        if (dm_->isMute && vp->GetDirectAudioVolume(0) != 0.0f)
            loud = true;
    }));
    OpenPlaying();
    te_->AdvanceTime(1.0);
    EXPECT_GT(frames, 60u);
    EXPECT_FALSE(loud);
    // Within a frame of the flag's change.
    dm_->isMute = false;
    te_->Step();
    EXPECT_EQ(Player().GetDirectAudioVolume(0), 1.0f);
    dm_->isMute = true;
    te_->Step();
    EXPECT_EQ(Player().GetDirectAudioVolume(0), 0.0f);
}

TEST_F(InitMediaTest, AtTheVideosEndTheClickPlaysThenUnitOpens) {
    OpenPlaying();
    screen_->MPC->SetSeekBarValue(0.9f);
    ASSERT_TRUE(
        te_->StepUntil([&] { return te_->scenes().FindFirstWithComponent<AudioManager>(); }, 200));
    const double clickAt = Now();
    EXPECT_EQ(Scene(), "Media") << "the click plays first";
    ASSERT_TRUE(te_->StepUntil([&] { return Scene() == "Unit"; }, 60));
    EXPECT_GE(Now() - clickAt, 0.08 - 1e-6);
    EXPECT_TRUE(te_->LogContains("종료이벤트"));
}

TEST_F(InitMediaTest, AChapterThatCannotBePlayedShowsTheMessageWithTheBarsAndTheWayBack) {
    const std::string chapter = te_->dataDir() + "/05/PL_03_05_Chapter_02.mp4";
    struct Case {
        const char* kind;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"missing", [&] { fs::remove(chapter); }},
        {"sound only",
         [&] {
             fs::copy_file(std::string(VIDEO_FIXTURES_DIR) + "/audio_only.mp4", chapter,
                           fs::copy_options::overwrite_existing);
         }},
        {"empty", [&] { fs::resize_file(chapter, 0); }},
        {"random bytes",
         [&] {
             std::string bytes(50000, '\0');
             uint32_t x = 7;
             for (char& c : bytes) {
                 x = x * 1103515245u + 12345u;
                 c = static_cast<char>(x >> 24);
             }
             std::ofstream(chapter, std::ios::binary | std::ios::trunc) << bytes;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        c.make();
        Open();
        SceneObject* message = screen_->OpenFailed.Get();
        ASSERT_NE(message, nullptr);
        EXPECT_FALSE(message->isActive());
        ASSERT_TRUE(te_->StepUntil([&] { return message->isActive(); }, 60));
        EXPECT_TRUE(te_->LogContains("PL_03_05_Chapter_02.mp4"));
        EXPECT_FALSE(Prepared());
        // Neither the delay nor a tap on the video takes the bars away.
        te_->AdvanceTime(5.0);
        TapVideo();
        te_->AdvanceTime(1.0);
        EXPECT_TRUE(screen_->MoveState);
        EXPECT_EQ(TopY(), 0.0f);
        EXPECT_EQ(BottomY(), 0.0f);
        EXPECT_EQ(screen_->TotalTime->text, "00:00");
        test::Tap(*te_, screen_->TopObj->Find("Back_Button"));
        ASSERT_TRUE(te_->StepUntil([&] { return Scene() == "Unit"; }, 60));
        fs::copy_file(kUnit5 + "/PL_03_05_Chapter_02.mp4", chapter,
                      fs::copy_options::overwrite_existing);
    }
}

TEST_F(InitMediaTest, AChapterThatFailsAfterTheBarsLeftBringsThemBack) {
    OpenPlaying();
    te_->AdvanceTime(4.0);
    ASSERT_FALSE(screen_->MoveState);
    screen_->MPC->errorReceived.Raise(&Player(), "cannot read the video: I/O error");
    EXPECT_TRUE(screen_->OpenFailed->isActive());
    te_->AdvanceTime(1.0);
    EXPECT_TRUE(screen_->MoveState);
    EXPECT_EQ(TopY(), 0.0f);
    EXPECT_EQ(BottomY(), 0.0f);
    screen_->Pause();  // a control pressed after the failure does not hide them either
    te_->AdvanceTime(4.0);
    EXPECT_EQ(TopY(), 0.0f);
}

TEST_F(InitMediaTest, AChapterCutPartWayPlaysToItsCutThenUnitOpens) {
    const std::string chapter = te_->dataDir() + "/05/PL_03_05_Chapter_02.mp4";
    fs::resize_file(chapter, fs::file_size(chapter) * 6 / 10);
    OpenPlaying();
    ASSERT_TRUE(te_->StepUntil([&] { return Scene() == "Unit"; }, 60 * 12));
    EXPECT_TRUE(te_->LogContains("종료이벤트"));
    EXPECT_TRUE(te_->LogContains("the file is truncated or damaged"));
    EXPECT_LT(Now() - preparedAt_, kLength - 1.0) << "it ended at the cut";
}

// A chapter opens where it was left, the slider and the labels there; a
// place past the file's length is ignored.
TEST_F(InitMediaTest, AChapterOpensWhereItWasLeftWhileThatLiesWithinTheFile) {
    struct Case {
        const char* saved;
        double startsAt;
        const char* label;
    };
    const Case cases[] = {{"4.000", 4.0, "00:04"}, {"20.000", 0.0, "00:00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        Must(engine::prefs().SetString("Position_05_02", c.saved));
        OpenPlaying();
        te_->Step(2);
        EXPECT_NEAR(Player().time(), c.startsAt, 0.25);
        EXPECT_NEAR(screen_->MovBar->value(), c.startsAt / Player().length(), 0.04);
        EXPECT_EQ(CurrentText(), c.label);
        te_->LoadScene("Unit");
        te_->Step();
    }
    EXPECT_TRUE(te_->LogContains("the saved position 20.000 s is not within its"));
}

// Played to its end, a chapter is watched and its place forgotten.
TEST_F(InitMediaTest, AtItsEndAChapterIsRecordedAsWatchedAndStartsAtZeroNextTime) {
    Must(engine::prefs().SetString("Position_05_02", "4.000"));
    OpenPlaying();
    ASSERT_TRUE(te_->StepUntil([&] { return Scene() == "Unit"; }, 1200));
    EXPECT_EQ(Must(engine::prefs().GetString("Watched_05")), "0_1_0");
    EXPECT_FALSE(Must(engine::prefs().HasKey("Position_05_02")));
}

TEST_F(InitMediaTest, TheBackButtonReturnsToUnitAfterTheClick) {
    OpenPlaying();
    // Read before the tap, so any time the tap itself takes counts towards the 0.08 s.
    const double pressed = Now();
    test::Tap(*te_, screen_->TopObj->Find("Back_Button"));
    EXPECT_EQ(Scene(), "Media");
    ASSERT_TRUE(te_->StepUntil([&] { return Scene() == "Unit"; }, 60));
    EXPECT_GE(Now() - pressed, 0.08);
}

}  // namespace
}  // namespace app
