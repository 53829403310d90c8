// The intro screen on the virtual clock: the copy of the packaged video, the
// timer, the logo's animation, the start button and the A key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/Script/AudioManager.h"
#include "app/Script/Init_Intro.h"
#include "app/video/MoviePlayerCtrl.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/UiSystem.h"
#include "tests/app/Script/ScreenTestSupport.h"
#include "tests/harness/FileText.h"
#include "tests/harness/TestEngine.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using engine::SceneObject;
using engine::test::TestEngine;
using engine::test::TestEngineOptions;

constexpr double kStep = 1.0 / 60.0;
const std::string kPackagedVideo =
    std::string(POMLARO_ASSETS_DIR) + "/media/" + Init_Intro::kIntroVideo;

class InitIntroTest : public ::testing::Test {
  protected:
    void TearDown() override {
        te_.reset();
        std::error_code ignored;
        fs::remove_all(dataDir_, ignored);
    }

    // Opens "Intro" on a 960 x 540 screen with the given packaged assets.
    void Open(const std::string& assetsRoot = {}, int width = 960, int height = 540) {
        TestEngineOptions o;
        o.width = width;
        o.height = height;
        o.step = kStep;
        o.dataDir = dataDir_;
        o.assetsRoot = assetsRoot;
        te_.reset();  // one engine at a time
        te_ = std::make_unique<TestEngine>(o);
        ASSERT_TRUE(te_->LoadScene("Intro"));
        te_->Step();
        screen_ = te_->scenes().FindFirstWithComponent<Init_Intro>();
        ASSERT_NE(screen_, nullptr);
        started_ = te_->engine().time().time;
    }

    double Since() { return te_->engine().time().time - started_; }
    std::string Copy() { return dataDir_ + "/" + Init_Intro::kIntroVideo; }
    bool Shown(const engine::Ref<SceneObject>& o) { return o && o->isActive(); }
    // A sound of the screen's audio manager by name, playing now.
    bool Playing(const std::string& name, bool loop) {
        auto* manager = te_->scenes().FindFirstWithComponent<AudioManager>();
        if (!manager)
            return false;
        for (const auto& s : manager->sounds) {
            if (s->name == name && s->playing() && s->loop == loop)
                return true;
        }
        return false;
    }

    // When each step of the timer first showed, from the screen's start.
    struct Timeline {
        std::optional<double> sound, image, button;
    };
    Timeline RunTimer(double seconds) {
        Timeline t;
        while (Since() < seconds) {
            te_->Step();
            if (!t.sound && Playing("Pomlaro_MovieIntro", false))
                t.sound = Since();
            if (!t.image && Shown(screen_->Intro_Image) && Shown(screen_->Logo_Anim) &&
                !Shown(screen_->Movie))
                t.image = Since();
            if (!t.button && Shown(screen_->Button) && Playing("intro_bgm", true))
                t.button = Since();
        }
        return t;
    }
    void ExpectOnTime(const Timeline& t) {
        ASSERT_TRUE(t.sound && t.image && t.button);
        // Each wait counts from the frame in which the step before it ran.
        EXPECT_GE(*t.sound, 0.05 - 1e-6);
        EXPECT_LE(*t.sound, 0.05 + kStep + 1e-6);
        EXPECT_GE(*t.image, 7.6 - 1e-6);
        EXPECT_LE(*t.image, 7.6 + 2 * kStep + 1e-6);
        EXPECT_GE(*t.button, 7.95 - 1e-6);
        EXPECT_LE(*t.button, 7.95 + 3 * kStep + 1e-6);
    }

    std::string dataDir_ = engine::test::MakeTempDir("pomlaro-intro");
    std::unique_ptr<TestEngine> te_;
    Init_Intro* screen_ = nullptr;
    double started_ = 0;
};

TEST_F(InitIntroTest, FromAnArchiveTheVideoIsCopiedOutOfItAndPlayed) {
    Open(POMLARO_ASSETS_ZIP);
    MoviePlayerCtrl* mpc = screen_->m_srcVideo.Get();
    ASSERT_NE(mpc, nullptr);
    ASSERT_TRUE(te_->StepUntil([&] { return fs::exists(Copy()); }, 120));
    EXPECT_EQ(engine::test::FileText(Copy()), engine::test::FileText(kPackagedVideo));
    ASSERT_TRUE(te_->StepUntil([&] { return !mpc->PlayerComponent()->url().empty(); }, 10));
    EXPECT_EQ(mpc->PlayerComponent()->url(), Copy());
    EXPECT_FALSE(te_->LogContains("the intro video could not be copied"));
}

TEST_F(InitIntroTest, FirstRunCopiesThePackagedVideoAndPlaysTheCopy) {
    ASSERT_TRUE(fs::exists(kPackagedVideo));
    Open();
    MoviePlayerCtrl* mpc = screen_->m_srcVideo.Get();
    ASSERT_NE(mpc, nullptr);
    EXPECT_FALSE(mpc->isLoop);
    ASSERT_TRUE(te_->StepUntil([&] { return fs::exists(Copy()); }, 120));
    EXPECT_EQ(engine::test::FileText(Copy()), engine::test::FileText(kPackagedVideo));
    // The plain path of the copy, not a URL.
    ASSERT_TRUE(te_->StepUntil([&] { return !mpc->PlayerComponent()->url().empty(); }, 10));
    EXPECT_EQ(mpc->PlayerComponent()->url(), Copy());
    EXPECT_TRUE(te_->LogContains("url : " + Copy()));
    // It plays from its first frame, shown opaque.
    ASSERT_TRUE(te_->StepUntil([&] { return mpc->PlayerComponent()->frame() >= 10; }, 120));
    EXPECT_EQ(mpc->VideoImage()->color, (engine::Color{1, 1, 1, 1}));
    EXPECT_TRUE(Shown(screen_->Movie));
    // Nothing is left half-written beside it.
    EXPECT_TRUE(fs::is_empty(dataDir_ + "/.staging"));
}

TEST_F(InitIntroTest, OnA4To3ScreenTheVideoKeepsItsShapeBetweenBlackBars) {
    // The 16:9 intro on 720 x 540: 405 lines high, centred, 67 black above and below.
    Open({}, 720, 540);
    MoviePlayerCtrl* mpc = screen_->m_srcVideo.Get();
    ASSERT_NE(mpc, nullptr);
    ASSERT_TRUE(te_->StepUntil([&] { return mpc->PlayerComponent()->frame() >= 10; }, 240));
    EXPECT_EQ(mpc->VideoImage()->fit, engine::PictureFit::Inside);
    const engine::FrameImage frame =
        te_->engine().Require<engine::Renderer>().CaptureFrame().value();
    for (const int y : {5, 60, 481, 535}) {
        const engine::Pixel p = frame.At(360, y);
        EXPECT_TRUE(p.r < 8 && p.g < 8 && p.b < 8) << "a bar at line " << y;
    }
    int lit = 0;  // lines of the picture with something drawn at its centre column
    for (int y = 70; y < 470; ++y) {
        const engine::Pixel p = frame.At(360, y);
        lit += p.r + p.g + p.b > 24;
    }
    EXPECT_GT(lit, 100);
}

TEST_F(InitIntroTest, ALaterRunPlaysTheCopyThatIsThereWithoutCopyingAgain) {
    // Whatever stands under the name is trusted: here another, shorter video.
    const std::string other =
        std::string(POMLARO_BINARY_DIR) + "/content/content/units/03/PL_03_03_Chapter_01.mp4";
    ASSERT_TRUE(fs::exists(other)) << "content-gen did not run";
    fs::copy_file(other, Copy());
    Open();
    // Loaded in the first frame, from the copy as it is.
    MoviePlayerCtrl* mpc = screen_->m_srcVideo.Get();
    EXPECT_EQ(mpc->PlayerComponent()->url(), Copy());
    ASSERT_TRUE(te_->StepUntil([&] { return mpc->PlayerComponent()->frame() >= 1; }, 120));
    EXPECT_LT(mpc->GetDuration(), 6.0f) << "the packaged 7 s video was copied over it";
    EXPECT_EQ(engine::test::FileText(Copy()), engine::test::FileText(other));
}

TEST_F(InitIntroTest, TheTimerShowsTheImageLogoButtonAndMusicOnTime) {
    Open();
    ExpectOnTime(RunTimer(8.5));
    EXPECT_TRUE(Shown(screen_->Button));
    // The music loops on.
    te_->AdvanceTime(10);
    EXPECT_TRUE(Playing("intro_bgm", true));
    EXPECT_EQ(test::ActiveSceneName(*te_), "Intro");
}

TEST_F(InitIntroTest, WithThePackagedVideoMissingTheErrorIsLoggedAndTheTimerGoesOn) {
    test::AssetsWithScenes noMedia({}, {"media"});
    Open(noMedia.root());
    const Timeline t = RunTimer(8.5);
    EXPECT_TRUE(te_->log().Contains("the intro video could not be copied: "));
    EXPECT_FALSE(fs::exists(Copy()));
    EXPECT_TRUE(screen_->m_srcVideo->PlayerComponent()->url().empty()) << "no video is loaded";
    ExpectOnTime(t);
}

TEST_F(InitIntroTest, ACopyThatCannotBeWrittenLeavesNothingUnderTheName) {
    // A folder holds the name: the fetched bytes cannot be renamed onto it.
    fs::create_directories(Copy());
    Open();
    ASSERT_TRUE(te_->StepUntil(
        [&] { return te_->LogContains("the intro video could not be copied: "); }, 120));
    EXPECT_TRUE(fs::is_directory(Copy()));
    EXPECT_TRUE(fs::is_empty(dataDir_ + "/.staging"));
    EXPECT_TRUE(screen_->m_srcVideo->PlayerComponent()->url().empty());
    ExpectOnTime(RunTimer(8.5));
}

TEST_F(InitIntroTest, TheLogoAnimatesWhenItAppears) {
    Open();
    const Timeline t = RunTimer(7.6 + 0.15);
    ASSERT_TRUE(t.image);
    SceneObject* logo = screen_->Logo_Anim.Get();
    const float alpha = logo->FindComponent<engine::Image>()->color.a;
    EXPECT_GT(alpha, 0.0f);
    EXPECT_LT(alpha, 1.0f);
    EXPECT_LT(logo->localScale().x, 1.0f);
    te_->AdvanceTime(1.0);
    EXPECT_EQ(logo->FindComponent<engine::Image>()->color.a, 1.0f);
    EXPECT_EQ(logo->localScale(), (engine::Vec3{1, 1, 1}));
    EXPECT_EQ(logo->localPosition().y, 170.0f);
}

TEST_F(InitIntroTest, TheStartButtonWorksOnlyOnceShownAndOpensMainAfterTheClick) {
    Open();
    // Where the button will be: 250 canvas units below the middle of the
    // 960 x 540 screen, at half scale.
    const float x = 480, y = 270 + 125;
    te_->AdvanceTime(7.0);
    te_->Click(x, y);
    te_->AdvanceTime(0.5);
    EXPECT_EQ(test::ActiveSceneName(*te_), "Intro");

    te_->AdvanceTime(1.0);
    ASSERT_TRUE(Shown(screen_->Button));
    const auto rect = te_->engine().Require<engine::UiSystem>().ScreenRect(*screen_->Button);
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->x + rect->width / 2, x, 1);
    EXPECT_NEAR(rect->y + rect->height / 2, y, 1);
    const double pressed = te_->engine().time().time;
    te_->Click(x, y);
    EXPECT_EQ(test::ActiveSceneName(*te_), "Intro") << "the click plays first";
    ASSERT_TRUE(te_->StepUntil([&] { return test::ActiveSceneName(*te_) == "Main"; }, 60));
    EXPECT_GE(te_->engine().time().time - pressed, 0.08);
}

// The still image keeps its picture's shape on screens of other shapes
// (the sun in it stays round), centred over the black background.
TEST_F(InitIntroTest, TheIntroImageKeepsItsShapeOnEveryScreen) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{960, 540}, Case{800, 600}, Case{1080, 1920}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Open({}, c.width, c.height);
        te_->AdvanceTime(8.0);
        ASSERT_TRUE(Shown(screen_->Intro_Image));
        const auto rect =
            te_->engine().Require<engine::UiSystem>().ScreenRect(*screen_->Intro_Image);
        ASSERT_TRUE(rect);
        EXPECT_NEAR(rect->width / rect->height, 16.0f / 9.0f, 0.01f);
        EXPECT_NEAR(std::max(rect->width / float(c.width), rect->height / float(c.height)), 1.0f,
                    0.01f)
            << "as large as the screen allows";
        EXPECT_NEAR(rect->x + rect->width / 2, c.width / 2.0f, 1);
        EXPECT_NEAR(rect->y + rect->height / 2, c.height / 2.0f, 1);
    }
}

TEST_F(InitIntroTest, TheAKeyOpensMainAtOnce) {
    Open();
    te_->AdvanceTime(2.0);
    ASSERT_TRUE(Shown(screen_->Movie));
    te_->PressKey(engine::Key::A);
    te_->Step();
    EXPECT_EQ(test::ActiveSceneName(*te_), "Main");
    // Another key does nothing.
    Open();
    te_->AdvanceTime(1.0);
    te_->PressKey(engine::Key::B);
    te_->Step(2);
    EXPECT_EQ(test::ActiveSceneName(*te_), "Intro");
}

}  // namespace
}  // namespace app
