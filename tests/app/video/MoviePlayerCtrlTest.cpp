/*
 * Plays fixture videos through MoviePlayerCtrl on a stepped test engine and checks the flags,
 * events and screen pixels that result. Start builds a canvas with an inactive movie object, the
 * test sets fields on it, Activate runs creation, and LoadVideo begins loading. Steps then carry
 * the video through prepared, first frame and the start callback. An image colour of opaque white
 * is the sign used throughout that the movie is showing, and captured frames are read where colour
 * or placement matters. IntParseFast is tested at the end without an engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/video/MoviePlayerCtrl.h"
#include "engine/platform/System.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "tests/harness/FrameProbe.h"
#include "tests/harness/TestEngine.h"

namespace app {
namespace {

using engine::Color;
using engine::RawImage;
using engine::VideoPlayer;
using engine::test::TestEngine;
using engine::test::TestEngineOptions;

// Joins the path without checking that the file exists, which the error test relies on when it
// asks for missing.mp4.
std::string Media(const std::string& name) {
    return std::string(VIDEO_FIXTURES_DIR) + "/" + name;
}

// The image's colour doubles as its state here: fully transparent while a video is awaited, kWhite
// once its picture may be seen.
const Color kClear{0, 0, 0, 0};
const Color kWhite{1, 1, 1, 1};

// The raw pointers belong to the scene inside te_ and dangle once it is reset. A test that resets
// it calls Start again before using them.
class MoviePlayerCtrlTest : public ::testing::Test {
  protected:
    void Start(int width = 1920, int height = 1080) {
        TestEngineOptions o;
        o.width = width;
        o.height = height;
        // Thirty steps make one second of virtual time, so step counts below read as durations:
        // Step(120) is 4 s, longer than the 3 s of video_only.mp4.
        o.step = 1.0 / 30.0;
        // Tests that call Start in a loop reset te_ at the end of each round; otherwise this
        // assignment would build the new engine while the old one was still alive.
        te_ = std::make_unique<TestEngine>(o);
        // A full-screen canvas: the raw image, without a rectangle of its
        // own, fills it. The object starts inactive so that the scene's
        // fields are set before creation runs.
        engine::SceneObject* canvas = te_->scenes().CreateObject("Canvas");
        canvas->AddComponent<engine::Canvas>();
        object_ = canvas->AddChild(std::make_unique<engine::SceneObject>("Movie"));
        object_->SetActive(false);
        image_ = object_->AddComponent<RawImage>();
        // Starts disabled so that a test can see the controller enable it. Tests that read the
        // screen during loading enable it themselves.
        image_->SetEnabled(false);
        image_->color = kWhite;
        pre_ = canvas->AddChild(std::make_unique<engine::SceneObject>("PreImage"))
                   ->AddComponent<engine::Image>();
        // Added while the object is inactive, so creation waits for Activate and sees the fields
        // set below, as well as isLoop, isAutoPlay or videoPath where a test sets them.
        ctrl_ = object_->AddComponent<MoviePlayerCtrl>();
        ctrl_->videoImage = image_;
        ctrl_->playerRawPreImg = pre_;
    }
    void Activate() { object_->SetActive(true); }
    void TearDown() override { te_.reset(); }

    // Valid only after Activate; until creation has run, PlayerComponent returns null.
    VideoPlayer& vp() { return *ctrl_->PlayerComponent(); }
    // A running count for the process, so tests compare it before and after an action instead of
    // expecting a fixed number.
    int Collections() { return engine::system().CollectCount(); }
    // Tests the condition before each step, so nothing is stepped if it already holds, and once
    // more after the last step. The condition may be called again after it turned true and must
    // stand that. The default of 600 frames is 20 s.
    bool StepUntil(const std::function<bool()>& done, int frames = 600) {
        for (int i = 0; i < frames && !done(); ++i)
            te_->Step();
        return done();
    }

    std::unique_ptr<TestEngine> te_;
    engine::SceneObject* object_ = nullptr;
    RawImage* image_ = nullptr;
    engine::Image* pre_ = nullptr;
    MoviePlayerCtrl* ctrl_ = nullptr;
};

// Compile-time checks that orient keeps its 32-bit type and its values; zero is neither
// orientation.
static_assert(std::is_same_v<std::underlying_type_t<MoviePlayerCtrl::orient>, int32_t>);
static_assert(static_cast<int32_t>(MoviePlayerCtrl::orient::Vertical) == 1);
static_assert(static_cast<int32_t>(MoviePlayerCtrl::orient::Horizontal) == 2);

TEST_F(MoviePlayerCtrlTest, CreationAddsAPlayerAndMakesTheImageInvisible) {
    Start();
    EXPECT_EQ(ctrl_->currentOrient, MoviePlayerCtrl::orient::Vertical);
    EXPECT_EQ(ctrl_->TRANSPER_COLOR, kClear);
    EXPECT_EQ(ctrl_->PlayerComponent(), nullptr);
    const int before = Collections();
    Activate();
    ASSERT_NE(ctrl_->PlayerComponent(), nullptr);
    EXPECT_EQ(object_->FindComponent<VideoPlayer>(), ctrl_->PlayerComponent());
    EXPECT_EQ(image_->color, kClear);
    EXPECT_GT(Collections(), before);  // StopVideo at creation
    EXPECT_FALSE(ctrl_->IsPlay() || ctrl_->IsPause() || ctrl_->isUpdate || ctrl_->IsSeek());
    EXPECT_EQ(ctrl_->m_iOrgWidth, 0);
    EXPECT_EQ(ctrl_->m_iOrgHeight, 0);
    EXPECT_FALSE(ctrl_->isLoop || ctrl_->isAutoPlay);
    EXPECT_TRUE(ctrl_->videoPath.empty());
    EXPECT_FALSE(ctrl_->endCallBack || ctrl_->startCallBack);
    EXPECT_FALSE(ctrl_->prepareCompleted.HasListeners() || ctrl_->loopPointReached.HasListeners() ||
                 ctrl_->errorReceived.HasListeners() || ctrl_->firstFrameReady.HasListeners() ||
                 ctrl_->seekCompleted.HasListeners());
    EXPECT_EQ(ctrl_->VideoImage(), image_);
    // Enabling registers exactly one handler per player event.
    EXPECT_EQ(vp().prepared.ListenerCount(), 1u);
    EXPECT_EQ(vp().loopPointReached.ListenerCount(), 1u);
    EXPECT_EQ(vp().errorReceived.ListenerCount(), 1u);
    EXPECT_EQ(vp().seekCompleted.ListenerCount(), 1u);
}

TEST_F(MoviePlayerCtrlTest, CreationKeepsAPlayerAlreadyOnTheObjectAndSetVolumeReachesTrackZero) {
    Start();
    // Put on the object before Activate, so that creation finds it. The count of one below shows
    // that no second player was added beside it.
    auto* own = object_->AddComponent<VideoPlayer>();
    Activate();
    EXPECT_EQ(ctrl_->PlayerComponent(), own);
    EXPECT_EQ(object_->FindComponents<VideoPlayer>().size(), 1u);
    ctrl_->SetVolume(0.25f);
    EXPECT_FLOAT_EQ(own->GetDirectAudioVolume(0), 0.25f);
    ctrl_->SetVolume(0.0f);
    EXPECT_FLOAT_EQ(own->GetDirectAudioVolume(0), 0.0f);
}

TEST_F(MoviePlayerCtrlTest, ListenersAreRemovedOneAtATimeAndTheRestKeepTheirOrder) {
    Start();
    Activate();
    std::vector<int> calls;
    const auto first = ctrl_->prepareCompleted.Add([&](VideoPlayer*) { calls.push_back(1); });
    ctrl_->prepareCompleted.Add([&](VideoPlayer*) { calls.push_back(2); });
    ctrl_->prepareCompleted.Add([&](VideoPlayer*) { calls.push_back(3); });
    EXPECT_TRUE(ctrl_->prepareCompleted.Remove(first));
    // A used registration is refused the second time, and the other two listeners are untouched by
    // it.
    EXPECT_FALSE(ctrl_->prepareCompleted.Remove(first));
    ctrl_->LoadVideo(Media("video_only.mp4"));
    ASSERT_TRUE(StepUntil([&] { return !calls.empty(); }, 10));
    EXPECT_EQ(calls, (std::vector<int>{2, 3}));
}

TEST_F(MoviePlayerCtrlTest, TheImageStaysInvisibleUntilTheFirstFrameThenShowsThePlayersTexture) {
    Start();
    Activate();
    std::vector<std::string> order;
    ctrl_->prepareCompleted.Add([&](VideoPlayer*) { order.push_back("prepared 1"); });
    ctrl_->prepareCompleted.Add([&](VideoPlayer*) { order.push_back("prepared 2"); });
    // Listeners run between the prepared event and the start callback; the order vector records
    // that sequence across all of them.
    ctrl_->firstFrameReady.Add([&](VideoPlayer* p) {
        // Raised with the sound back on, before the image turns opaque.
        EXPECT_EQ(p, &vp());
        EXPECT_FALSE(vp().GetDirectAudioMute(0));
        EXPECT_EQ(image_->color, kClear);
        order.push_back("first frame");
    });
    int starts = 0;
    // Mid-frame: the frame in which the texture is attached has track 0 muted.
    int mutedFrames = 0;
    // The probe looks from inside the engine's frame. The mute begins and ends between two of the
    // test's own looks, so checks made after a step could not count it.
    te_->engine().AddService(std::make_unique<engine::test::FrameProbe>([&] {
        if (vp().GetDirectAudioMute(0)) {
            ++mutedFrames;
            EXPECT_EQ(image_->texture, vp().texture());
            EXPECT_EQ(image_->color, kClear);
        }
    }));
    // The second argument is the end callback and the third the start callback; null stores no end
    // callback.
    ctrl_->LoadVideo(Media("h264_aac.mp4"), nullptr, [&] {
        // Opaque and resized before the start callback; enabled after it.
        EXPECT_EQ(image_->color, kWhite);
        EXPECT_EQ(ctrl_->m_iOrgWidth, 1920);
        EXPECT_FALSE(image_->enabled());
        // The stored callback is already empty while it runs, so later frames of the same video
        // cannot start it again.
        EXPECT_FALSE(static_cast<bool>(ctrl_->startCallBack));
        ++starts;
        order.push_back("start");
    });
    EXPECT_TRUE(te_->LogContains("url : " + Media("h264_aac.mp4")));
    ASSERT_TRUE(StepUntil([&] { return !order.empty(); }));
    // At this point only the prepared listeners have run; a picture shown now would be whatever
    // the texture held before the first frame.
    EXPECT_EQ(image_->color, kClear);
    EXPECT_FALSE(pre_->object().isActive());  // hidden while waiting
    ASSERT_TRUE(StepUntil([&] { return starts > 0; }, 10));
    EXPECT_EQ(mutedFrames, 1);
    EXPECT_FALSE(vp().GetDirectAudioMute(0));
    EXPECT_EQ(order,
              (std::vector<std::string>{"prepared 1", "prepared 2", "first frame", "start"}));
    EXPECT_EQ(image_->color, kWhite);
    EXPECT_EQ(image_->texture, vp().texture());
    EXPECT_TRUE(image_->texture->HasPixels());
    EXPECT_TRUE(image_->enabled());
    EXPECT_EQ(ctrl_->currentOrient, MoviePlayerCtrl::orient::Horizontal);
    // One more second of play: the start count must stay at 1 while the time moves on to about 1
    // s.
    te_->Step(30);
    EXPECT_EQ(starts, 1);
    EXPECT_GT(ctrl_->GetCurrentDuration(), 0.9f);
    EXPECT_NEAR(ctrl_->GetDuration(), 3.0f, 0.05f);
}

// Reads the screen as the offscreen renderer draws it.
engine::Pixel ScreenAt(TestEngine& te, float fx, float fy) {
    const engine::FrameImage frame = te.engine().Require<engine::Renderer>().CaptureFrame().value();
    return frame.At(static_cast<int>(fx * frame.width()), static_cast<int>(fy * frame.height()));
}

TEST_F(MoviePlayerCtrlTest, TheScreenShowsTheVideoOnlyFromItsFirstFrame) {
    Start();
    Activate();
    // With the image enabled from the start, its transparent colour alone has to keep the screen
    // dark until the first frame.
    image_->SetEnabled(true);
    ctrl_->LoadVideo(Media("pattern.mp4"));
    te_->Step();  // prepared, no picture yet: the image is clear
    const engine::Pixel before = ScreenAt(*te_, 0.25f, 0.25f);
    EXPECT_LT(before.r, 40);
    ASSERT_TRUE(StepUntil([&] { return image_->color == kWhite; }, 10));
    // The known pattern, through the texture and the renderer: red on the
    // left, blue on the right.
    const engine::Pixel left = ScreenAt(*te_, 0.25f, 0.25f);
    const engine::Pixel right = ScreenAt(*te_, 0.75f, 0.25f);
    // The limits are wide because the video is compressed and converted, so pure red does not come
    // back as exactly 255, 0, 0.
    EXPECT_GT(left.r, 200);
    EXPECT_LT(left.b, 60);
    EXPECT_GT(right.b, 200);
    EXPECT_LT(right.r, 60);
    // From 1 s the lower half turns green; after StopVideo the picture stays.
    te_->Step(40);
    // Forty steps are about 1.33 s, past the change at 1 s.
    EXPECT_GT(ScreenAt(*te_, 0.25f, 0.75f).g, 200);
    ctrl_->StopVideo();
    te_->Step(2);
    EXPECT_GT(ScreenAt(*te_, 0.25f, 0.25f).r, 200);
}

TEST_F(MoviePlayerCtrlTest, AVideoRecordedUprightIsShownUpright) {
    Start();
    Activate();
    image_->SetEnabled(true);
    ctrl_->LoadVideo(Media("pattern_rotated.mp4"));
    ASSERT_TRUE(StepUntil([&] { return image_->color == kWhite; }, 10));
    // Stored with red on the left and blue on the right, and a display
    // matrix that turns it a quarter counter-clockwise (as FFmpeg's own
    // tools show it): blue on top, red below.
    const engine::Pixel top = ScreenAt(*te_, 0.5f, 0.25f);
    const engine::Pixel bottom = ScreenAt(*te_, 0.5f, 0.75f);
    EXPECT_GT(top.b, 200);
    EXPECT_LT(top.r, 60);
    EXPECT_GT(bottom.r, 200);
    EXPECT_LT(bottom.b, 60);
}

TEST_F(MoviePlayerCtrlTest, ColoursFollowTheStreamsMatrixAndRangeOnBothConversionPaths) {
    // Bars of known colours, turned into planes in each matrix and range;
    // rows a multiple of 32 pixels wide are converted by the renderer, the
    // others by SDL where one of its modes shows them. Untagged pictures
    // take BT.709 from HD up.
    const char* files[] = {
        "bars_601_hd.mp4",   "bars_709_sd.mp4",       "bars_709_sd_648.mp4",
        "bars_601_full.mp4", "bars_601_full_648.mp4", "bars_709_full_648.mp4",
        "bars_2020.mp4",     "bars_untagged_sd.mp4",  "bars_untagged_1296x720.mp4",
    };
    const engine::Pixel bars[] = {{0xC0, 0x40, 0x40, 255},
                                  {0x40, 0xC0, 0x40, 255},
                                  {0x40, 0x40, 0xC0, 255},
                                  {0xC0, 0xC0, 0x40, 255}};
    Start(640, 360);
    Activate();
    image_->SetEnabled(true);
    // The widths decide which conversion runs: 640 is 20 times 32, while 648 and 1296 are 20.25
    // and 40.5 times 32. One engine plays all the files in turn.
    for (const char* file : files) {
        SCOPED_TRACE(file);
        ctrl_->LoadVideo(Media(file));
        // Asks for a frame number of at least 1 besides the opaque image, so that playback is
        // under way before the bars are read.
        ASSERT_TRUE(StepUntil([&] { return vp().frame() >= 1 && image_->color == kWhite; }, 30));
        te_->Step();
        for (int i = 0; i < 4; ++i) {
            // Samples the middle of each bar, at 0.125, 0.375, 0.625 and 0.875 of the width, away
            // from the blurred edges between colours.
            const engine::Pixel got = ScreenAt(*te_, (i + 0.5f) / 4, 0.5f);
            // Five levels allow for rounding and compression but not for a wrong matrix. The first
            // bar's red of 192, stored with BT.601 and shown with BT.709, would come out near 203,
            // and its green near 76 instead of 64.
            EXPECT_NEAR(got.r, bars[i].r, 5) << "bar " << i;
            EXPECT_NEAR(got.g, bars[i].g, 5) << "bar " << i;
            EXPECT_NEAR(got.b, bars[i].b, 5) << "bar " << i;
        }
        ctrl_->Init();
        te_->Step();
    }
}

TEST_F(MoviePlayerCtrlTest, PicturesFitInsideTheScreenInTheirShownShapeWithBlackBars) {
    // The bars of 0xC04040, 0x40C040, 0x4040C0, 0xC0C040 from left to right.
    const engine::Pixel bars[] = {{0xC0, 0x40, 0x40, 255},
                                  {0x40, 0xC0, 0x40, 255},
                                  {0x40, 0x40, 0xC0, 255},
                                  {0xC0, 0xC0, 0x40, 255}};
    struct Case {
        const char* what;
        const char* file;
        int width, height;     // of the screen
        engine::Rect picture;  // where it shows, in screen pixels
    };
    // The rectangles follow from the shapes. A 16:9 picture 640 wide is 360 high, leaving (480 -
    // 360) / 2 = 60 above and below. A 9:16 picture 360 high is 202.5 wide, leaving (640 - 202.5)
    // / 2 = 218.75 at each side.
    const Case cases[] = {
        {"16:9 on a 4:3 window", "bars_709_sd.mp4", 640, 480, {0, 60, 640, 360}},
        {"pixels a third wider than tall", "bars_wide_pixels.mp4", 640, 480, {0, 60, 640, 360}},
        {"portrait on a landscape screen",
         "bars_portrait.mp4",
         640,
         360,
         {218.75f, 0, 202.5f, 360}},
        {"16:9 on a screen of its shape", "bars_709_sd.mp4", 1280, 720, {0, 0, 1280, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The screen size is given when the engine is made, so each case gets an engine of its
        // own.
        Start(c.width, c.height);
        image_->fit = engine::PictureFit::Inside;
        Activate();
        image_->SetEnabled(true);
        ctrl_->LoadVideo(Media(c.file));
        ASSERT_TRUE(StepUntil([&] { return image_->color == kWhite; }, 30));
        const engine::FrameImage frame =
            te_->engine().Require<engine::Renderer>().CaptureFrame().value();
        const engine::Rect& r = c.picture;
        // Sample points are measured from the expected rectangle, not the screen. In the portrait
        // case the first is 218.75 + 202.5 / 8, which is column 244.
        for (int i = 0; i < 4; ++i) {
            const engine::Pixel got = frame.At(static_cast<int>(r.x + r.width * (i + 0.5f) / 4),
                                               static_cast<int>(r.y + r.height / 2));
            EXPECT_NEAR(got.r, bars[i].r, 6) << "bar " << i;
            EXPECT_NEAR(got.g, bars[i].g, 6) << "bar " << i;
            EXPECT_NEAR(got.b, bars[i].b, 6) << "bar " << i;
        }
        // Just outside the picture: black; just inside: the picture.
        auto black = [&](float x, float y) {
            const engine::Pixel p = frame.At(static_cast<int>(x), static_cast<int>(y));
            return p.r < 8 && p.g < 8 && p.b < 8;
        };
        const float midY = r.y + r.height / 2, midX = r.x + r.width / 2;
        // Bars exist along one axis at most, so each pair of edges is tested only where there is a
        // gap. With the picture from row 60 to 419, rows 57 and 422 must be black and rows 63 and
        // 417 must not.
        if (r.y > 0) {
            EXPECT_TRUE(black(midX, r.y - 3));
            EXPECT_TRUE(black(midX, r.y + r.height + 2));
            EXPECT_FALSE(black(midX, r.y + 3));
            EXPECT_FALSE(black(midX, r.y + r.height - 3));
        }
        if (r.x > 0) {
            EXPECT_TRUE(black(r.x - 3, midY));
            EXPECT_TRUE(black(r.x + r.width + 2, midY));
            EXPECT_FALSE(black(r.x + 3, midY));
            EXPECT_FALSE(black(r.x + r.width - 3, midY));
        }
        if (r.x == 0 && r.y == 0) {
            // The video's own shape: the same picture as stretched to the screen.
            image_->fit = engine::PictureFit::Stretch;
            const engine::FrameImage stretched =
                te_->engine().Require<engine::Renderer>().CaptureFrame().value();
            ASSERT_EQ(stretched.width(), frame.width());
            // No step lies between the two captures, so the same video frame is drawn both times
            // and the bytes can be compared exactly.
            EXPECT_TRUE(std::equal(frame.data(), frame.data() + frame.pitch() * frame.height(),
                                   stretched.data()));
        }
        te_.reset();
    }
}

TEST_F(MoviePlayerCtrlTest, ATurnedPictureFitsInItsUprightShape) {
    // Stored 320x240 with red left and blue right, turned a quarter: 240x320
    // upright, blue on top, on a 640x360 screen 270 wide, centred.
    Start(640, 360);
    image_->fit = engine::PictureFit::Inside;
    Activate();
    image_->SetEnabled(true);
    ctrl_->LoadVideo(Media("pattern_rotated.mp4"));
    ASSERT_TRUE(StepUntil([&] { return image_->color == kWhite; }, 30));
    // 240 / 320, the shape after the turn; the stored shape would give 1.33.
    EXPECT_NEAR(vp().displayAspect(), 0.75, 1e-6);
    const engine::FrameImage frame =
        te_->engine().Require<engine::Renderer>().CaptureFrame().value();
    // The picture is 360 * 0.75 = 270 wide and runs from column 185 to 455. Columns 180 and 460
    // lie five pixels outside it, 190 and 450 five inside. Rows 90 and 270 are the middles of the
    // blue and red halves.
    EXPECT_LT(frame.At(180, 90).b, 8);
    EXPECT_GT(frame.At(190, 90).b, 200);
    EXPECT_GT(frame.At(450, 90).b, 200);
    EXPECT_LT(frame.At(460, 90).b, 8);
    EXPECT_GT(frame.At(320, 270).r, 200);
}

// While the seek slider is held the chapter screen asks for previews with
// the slider's value; the release seeks exactly.
TEST_F(MoviePlayerCtrlTest, SeekPreviewsShowKeyFramesAndTheReleaseSeeksExactly) {
    Start();
    Activate();
    image_->SetEnabled(true);
    ctrl_->LoadVideo(Media("video_only.mp4"));
    ASSERT_TRUE(StepUntil([&] { return image_->color == kWhite; }, 10));
    te_->Step(5);
    // Paused, so that a change in the shown picture can come only from a seek or preview.
    ctrl_->PauseVideo();
    te_->Step();
    const float at = ctrl_->GetCurrentDuration();
    ctrl_->ShowSeekPreview(0.45f);  // 1.35 s: the key frame at 1 s is nearest
    te_->Step();
    EXPECT_NEAR(vp().shownPts(), 1.0, 0.02);
    // A preview changes the picture alone: the reported time stays where the pause left it, and no
    // seek counts as running.
    EXPECT_FLOAT_EQ(ctrl_->GetCurrentDuration(), at);
    EXPECT_FALSE(ctrl_->IsSeek());
    ctrl_->ShowSeekPreview(0.7f);  // 2.1 s: the key frame at 2 s
    te_->Step();
    EXPECT_NEAR(vp().shownPts(), 2.0, 0.02);
    // Half of 3 s is 1.5 s, midway between the key frames at 1 s and 2 s, so a seek that stopped
    // at a key frame would miss by half a second.
    ctrl_->SetSeekBarValue(0.5f);
    ctrl_->Play();
    te_->Step();
    EXPECT_NEAR(vp().shownPts(), 1.5, 0.02);
    te_->Step();
    // One step further shows the very next picture, so play goes on from the sought place and not
    // from where it was paused.
    EXPECT_NEAR(vp().shownPts(), 1.5 + 1.0 / 30, 0.02);
}

TEST_F(MoviePlayerCtrlTest, ResizeScalesForPortraitOnlyAndLogsWhatItFound) {
    struct Case {
        int width, height;
        engine::PictureFit fit;
        float scale;
        MoviePlayerCtrl::orient orient;
        std::vector<std::string> logs;
    };
    using engine::PictureFit;
    // The ratio is width over height: 1080 / 1920 = 0.5625 is Vertical, and a square screen, with
    // exactly 1, counts as Horizontal. Only the stretched portrait case is scaled, by that same
    // ratio.
    const Case cases[] = {
        {1080,
         1920,
         PictureFit::Stretch,
         0.5625f,
         MoviePlayerCtrl::orient::Vertical,
         {"fratio : 0.5625", "Vertical", "1080, 1920"}},
        // A picture fitted inside keeps its shape: scaled down as well, a
        // landscape chapter would take half the portrait screen's width.
        {1080,
         1920,
         PictureFit::Inside,
         1.0f,
         MoviePlayerCtrl::orient::Vertical,
         {"fratio : 0.5625", "Vertical", "1080, 1920"}},
        {1920,
         1080,
         PictureFit::Stretch,
         1.0f,
         MoviePlayerCtrl::orient::Horizontal,
         {"fratio : 1.7777778", "Horizontal"}},
        {1000,
         1000,
         PictureFit::Stretch,
         1.0f,
         MoviePlayerCtrl::orient::Horizontal,
         {"fratio : 1", "Horizontal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Start(c.width, c.height);
        Activate();
        image_->fit = c.fit;
        // A scale that is in none of the expected results, so a final 1.0 shows that the
        // controller set it and did not merely leave it alone.
        object_->SetLocalScale({2, 2, 2});
        ctrl_->LoadVideo(Media("video_only.mp4"));
        ASSERT_TRUE(StepUntil([&] { return image_->color == kWhite; }));
        EXPECT_EQ(object_->localScale(), (engine::Vec3{c.scale, c.scale, c.scale}));
        EXPECT_EQ(ctrl_->currentOrient, c.orient);
        EXPECT_EQ(ctrl_->m_iOrgWidth, c.width);
        EXPECT_EQ(ctrl_->m_iOrgHeight, c.height);
        for (const auto& line : c.logs)
            EXPECT_TRUE(te_->log().ContainsExactly(line)) << line;
        // Turning the device later leaves the scale as it was.
        te_->SetScreen(c.height, c.width);
        // Several frames at the swapped size, enough for a controller that watched the screen size
        // to react.
        te_->Step(5);
        EXPECT_EQ(object_->localScale(), (engine::Vec3{c.scale, c.scale, c.scale}));
        te_.reset();
    }
}

TEST_F(MoviePlayerCtrlTest, CallbacksStoredEarlierAreKeptAndFireOnce) {
    Start();
    Activate();
    int starts = 0, ends = 0;
    ctrl_->LoadVideo(
        Media("video_only.mp4"), [&] { ++ends; }, [&] { ++starts; });
    // Called before any step, so the first load has not yet used its callbacks. They serve this
    // second load, and the start count of 1 shows that the two loads did not fire it twice.
    ctrl_->LoadVideo(Media("video_only.mp4"));  // no callbacks: the stored ones stay
    ASSERT_TRUE(StepUntil([&] { return ends > 0; }));
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(ctrl_->IsPlay());
    EXPECT_FALSE(ctrl_->isUpdate);
    // Ended: the bar is full.
    EXPECT_NEAR(ctrl_->GetSeekBarValue(), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(ctrl_->GetCurrentDuration(), ctrl_->GetDuration());
    // A second run of the video fires nothing: the callbacks were cleared.
    ctrl_->Play();
    // Four seconds cover the whole 3 s video again, including its start and its end.
    te_->Step(120);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
}

TEST_F(MoviePlayerCtrlTest, WithIsLoopTheVideoStillStopsAtItsFirstLoopPoint) {
    Start();
    // Set before Activate; the player's own isLooping is expected to carry it later.
    ctrl_->isLoop = true;
    Activate();
    int ends = 0, loops = 0;
    ctrl_->loopPointReached.Add([&](VideoPlayer*) { ++loops; });
    ctrl_->LoadVideo(Media("video_only.mp4"), [&] { ++ends; });
    ASSERT_TRUE(StepUntil([&] { return ends > 0; }));
    EXPECT_TRUE(vp().isLooping);
    EXPECT_TRUE(ctrl_->IsPlay());  // the player was still playing, looping
    // IsPlay is the controller's flag and isPlaying the player's state. They differ here: the flag
    // stays set although the player has stopped.
    EXPECT_FALSE(vp().isPlaying());
    te_->Step(2);
    // Read after two settling steps; the same number 60 steps later means that the video stands
    // still and has not begun another round.
    const int64_t frame = vp().frame();
    te_->Step(60);
    EXPECT_EQ(vp().frame(), frame);
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(ends, 1);
}

TEST_F(MoviePlayerCtrlTest, PlayAfterStopVideoPreparesAgainAndTheLastPictureStays) {
    Start();
    Activate();
    int prepared = 0;
    ctrl_->prepareCompleted.Add([&](VideoPlayer*) { ++prepared; });
    ctrl_->LoadVideo(Media("video_only.mp4"));
    ctrl_->PlayVideo();
    ASSERT_TRUE(StepUntil([&] { return image_->color == kWhite; }));
    te_->Step(30);
    EXPECT_TRUE(ctrl_->IsPlay());
    const int before = Collections();
    ctrl_->StopVideo();
    // Stopping collects memory at once, before the next step.
    EXPECT_GT(Collections(), before);
    EXPECT_FALSE(ctrl_->IsPlay() || ctrl_->IsPause() || ctrl_->isUpdate);
    te_->Step(10);
    EXPECT_FALSE(vp().isPlaying());
    EXPECT_NEAR(ctrl_->GetCurrentDuration(), 0.0f, 1e-6f);
    // The picture stays.
    EXPECT_EQ(image_->texture, vp().texture());
    EXPECT_TRUE(image_->texture->HasPixels());
    EXPECT_EQ(image_->color, kWhite);

    // The count so far is noted instead of assumed, because PlayVideo was called straight after
    // LoadVideo and may have prepared as well.
    const int preparedBefore = prepared;
    ctrl_->Play();  // not paused: prepares again
    te_->Step();
    EXPECT_EQ(prepared, preparedBefore + 1);
    te_->Step(10);
    EXPECT_TRUE(vp().isPlaying());
    // Eleven steps have passed since Play, one for preparing and ten for playing. The upper limit
    // also shows that the video began again from its start and not from the second it had reached
    // before.
    EXPECT_GE(vp().frame(), 10);
    EXPECT_LE(vp().frame(), 12);
}

TEST_F(MoviePlayerCtrlTest, PauseVideoAndPlayResume) {
    Start();
    Activate();
    ctrl_->LoadVideo(Media("video_only.mp4"));
    ASSERT_TRUE(StepUntil([&] { return image_->color == kWhite; }));
    te_->Step(10);
    ctrl_->PauseVideo();
    EXPECT_TRUE(ctrl_->IsPause());
    // Noted after the pause, so that ten idle steps must leave it unchanged and the resumed play
    // must add exactly ten frames, a third of a second.
    const float at = ctrl_->GetCurrentDuration();
    te_->Step(10);
    EXPECT_FLOAT_EQ(ctrl_->GetCurrentDuration(), at);
    ctrl_->Play();  // paused: resumes
    EXPECT_FALSE(ctrl_->IsPause());
    te_->Step(10);
    EXPECT_NEAR(ctrl_->GetCurrentDuration(), at + 10.0f / 30.0f, 1e-3f);
}

TEST_F(MoviePlayerCtrlTest, SeekBarValueAndSeeking) {
    Start();
    Activate();
    // The value is the time divided by the length. Before a video is loaded the floating-point
    // division by zero gives a value that is not finite, so a caller drawing a bar has to expect
    // that.
    EXPECT_FALSE(std::isfinite(ctrl_->GetSeekBarValue()));  // length 0
    ctrl_->LoadVideo(Media("video_only.mp4"));
    ASSERT_TRUE(StepUntil([&] { return image_->color == kWhite; }));

    // Without listeners IsSeek stays set after the seek completes.
    ctrl_->SetSeekBarValue(0.5f);
    EXPECT_TRUE(ctrl_->IsSeek());
    te_->Step();
    // The picture shown may be one frame away from the target; the tiny extra absorbs rounding.
    EXPECT_NEAR(vp().shownPts(), 1.5, 1.0 / 30 + 1e-9);
    te_->Step(3);
    EXPECT_TRUE(ctrl_->IsSeek());

    int seeks = 0;
    std::vector<bool> seekingInListener;
    // Keeps what IsSeek says during the event, to tell clearing before the listeners from clearing
    // after them.
    ctrl_->seekCompleted.Add([&](VideoPlayer*) {
        ++seeks;
        seekingInListener.push_back(ctrl_->IsSeek());
    });
    // A seek completion without a player is ignored.
    vp().seekCompleted.Raise(nullptr);
    EXPECT_EQ(seeks, 0);
    EXPECT_TRUE(ctrl_->IsSeek());
    ctrl_->SetSeekBarValue(0.25f);
    te_->Step();
    EXPECT_EQ(seeks, 1);
    EXPECT_EQ(seekingInListener, std::vector<bool>{true});  // cleared after the listeners
    EXPECT_FALSE(ctrl_->IsSeek());
    // Follows the controller's steps of rounding: a percentage in double, narrowed to float, then
    // multiplied by 0.01f. At 0.75 s of 3 s that is 0.75 / 0.03 = 25, hence 0.25.
    const double expected = static_cast<float>(vp().time() / (vp().length() / 100.0)) * 0.01f;
    EXPECT_FLOAT_EQ(ctrl_->GetSeekBarValue(), static_cast<float>(expected));
    // One frame of 1/30 s is 1/90 of a 3 s video, the distance play may have moved on after the
    // seek.
    EXPECT_NEAR(ctrl_->GetSeekBarValue(), 0.25f + 1.0f / 90.0f, 0.02f);

    // Takes seconds, unlike SetSeekBarValue, which takes a fraction of the length.
    ctrl_->SetContinueTime(2.0f);
    te_->Step();
    EXPECT_EQ(seeks, 2);
    EXPECT_NEAR(vp().shownPts(), 2.0, 1.0 / 30 + 1e-9);
}

TEST_F(MoviePlayerCtrlTest, APreparedEventOfAnotherPlayerChangesNothing) {
    Start();
    Activate();
    auto* other = te_->scenes().CreateObject("Other")->AddComponent<VideoPlayer>();
    int prepared = 0;
    ctrl_->prepareCompleted.Add([&](VideoPlayer*) { ++prepared; });
    // Raised on the controller's own player, so its handler does run, but with a different player
    // as the argument. The handler has to compare the two before it acts.
    vp().prepared.Raise(other);
    te_->Step(5);
    EXPECT_EQ(prepared, 0);
    EXPECT_TRUE(pre_->object().isActive());  // no ShowMovie ran
    EXPECT_FALSE(ctrl_->IsPlay() || ctrl_->IsPause() || ctrl_->isUpdate);
    EXPECT_FALSE(other->isPlaying());
    EXPECT_FALSE(vp().isPlaying());
    EXPECT_EQ(image_->color, kClear);
    EXPECT_EQ(image_->texture, nullptr);
}

TEST_F(MoviePlayerCtrlTest, ErrorsAreForwardedWithAMemoryCollection) {
    Start();
    Activate();
    std::vector<std::string> errors;
    ctrl_->errorReceived.Add([&](VideoPlayer* p, const std::string& e) {
        EXPECT_EQ(p, &vp());
        errors.push_back(e);
    });
    int starts = 0;
    ctrl_->LoadVideo(Media("missing.mp4"), nullptr, [&] { ++starts; });
    // Counted after LoadVideo, so that collections made by loading are left out and the single one
    // added belongs to the error.
    const int before = Collections();
    ASSERT_TRUE(StepUntil([&] { return !errors.empty(); }, 30));
    EXPECT_NE(errors[0].find("missing.mp4"), std::string::npos);
    EXPECT_EQ(Collections(), before + 1);
    te_->Step(10);
    // Ten further steps bring neither a second report nor a start: a failed load is reported once
    // and not tried again.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(image_->color, kClear);
}

TEST_F(MoviePlayerCtrlTest, DisablingRemovesTheHandlersAndStopsShowMovie) {
    Start();
    Activate();
    ctrl_->LoadVideo(Media("video_only.mp4"));
    te_->Step();  // prepared: ShowMovie waits for the first frame
    const int before = Collections();
    ctrl_->SetEnabled(false);
    // Disabling collects memory exactly once and takes the handlers off the player, though the
    // player itself remains on the object.
    EXPECT_EQ(Collections(), before + 1);
    EXPECT_FALSE(vp().prepared.HasListeners());
    EXPECT_FALSE(vp().seekCompleted.HasListeners());
    // The first frame would normally arrive within these steps. The image stays clear because
    // nothing is waiting for it any more.
    te_->Step(10);
    EXPECT_EQ(image_->color, kClear);
    ctrl_->SetEnabled(true);
    // Still one after enabling again; a handler left behind by disabling would make it two.
    EXPECT_EQ(vp().prepared.ListenerCount(), 1u);
}

TEST_F(MoviePlayerCtrlTest, AutoPlayLoadsTheVideoPathAtFirstStart) {
    Start();
    ctrl_->isAutoPlay = true;
    // Path and flag are set while the object is inactive. The test never calls LoadVideo itself,
    // so the logged url shows that starting did.
    ctrl_->videoPath = Media("video_only.mp4");
    Activate();
    ASSERT_TRUE(StepUntil([&] { return image_->color == kWhite; }, 10));
    EXPECT_TRUE(te_->LogContains("url : " + Media("video_only.mp4")));
}

TEST_F(MoviePlayerCtrlTest, ThePackagedIntroVideoPlaysToItsEnd) {
    Start(1280, 720);
    Activate();
    int ends = 0;
    ctrl_->LoadVideo(std::string(POMLARO_ASSETS_DIR) + "/media/Pomlaro_MovieIntro1.mp4",
                     [&] { ++ends; });
    // 400 frames are about 13 s, ample for a video of 7 s.
    ASSERT_TRUE(StepUntil([&] { return ends > 0; }, 400));
    EXPECT_NEAR(ctrl_->GetDuration(), 7.0f, 0.1f);
    EXPECT_EQ(image_->texture->width(), 1280);
    EXPECT_EQ(image_->texture->height(), 720);
    // Seven seconds at 30 steps a second make 210 pictures, so none may be skipped on the way to
    // the end.
    EXPECT_GE(vp().presentedFrames(), 210u);
}

// Each unit is folded in as value * 10 + (unit - 48), with no test for digits. In "-1" the minus
// sign is 45, so it adds -3, and -3 * 10 + 1 = -29. Empty text leaves the starting 0, and leading
// zeros change nothing.
TEST(MoviePlayerCtrlIntParseFast, FoldsEveryUnitWithoutChecking) {
    EXPECT_EQ(MoviePlayerCtrl::IntParseFast("123"), 123);
    EXPECT_EQ(MoviePlayerCtrl::IntParseFast(""), 0);
    EXPECT_EQ(MoviePlayerCtrl::IntParseFast("-1"), -29);
    EXPECT_EQ(MoviePlayerCtrl::IntParseFast("007"), 7);
    // Wraps at 32 bits: 4294967296 folds to 0, 2147483648 to INT32_MIN.
    EXPECT_EQ(MoviePlayerCtrl::IntParseFast("4294967296"), 0);
    // One more than the largest 32-bit int wraps to the smallest one, so callers get no sign that
    // a number was too large.
    EXPECT_EQ(MoviePlayerCtrl::IntParseFast("2147483648"), INT32_MIN);
    // Text is taken as UTF-16 units: U+AC00 is one unit, U+1F600 two (a
    // surrogate pair).
    EXPECT_EQ(MoviePlayerCtrl::IntParseFast("\xEA\xB0\x80"), 0xAC00 - 48);
    // The two halves are folded like two digits: 55309 * 10 + 56784 = 609874.
    EXPECT_EQ(MoviePlayerCtrl::IntParseFast("\xF0\x9F\x98\x80"),
              (0xD83D - 48) * 10 + (0xDE00 - 48));
}

}  // namespace
}  // namespace app
