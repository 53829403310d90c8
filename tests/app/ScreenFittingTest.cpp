/*
 * Checks how two components react to the screen size: one narrows a camera's viewport to keep a
 * target aspect, the other records its parent and leaves scales alone. Each case builds its own
 * headless engine at a given size, creates objects in the current scene and then steps the engine.
 * The components do their work once stepping begins, so fields and screen sizes set before the
 * first step decide the outcome. Results are read from the camera's rect, the objects' scales or
 * the log, where refusals name the component and its object.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "app/CameraControllAspect.h"
#include "app/CenterPosition_Scale.h"
#include "engine/render/Camera.h"
#include "tests/app/FloatText.h"
#include "tests/app/ScreenOptions.h"
#include "tests/harness/TestEngine.h"

namespace {

// The viewport as the table prints it: x, y, width, height.
struct ViewportCase {
    int width;
    int height;
    // Expected values are text because ShowsAs compares a float with its printed form; bit-exact
    // values have a test of their own below.
    const char* x;
    const char* y;
    const char* w;
    const char* h;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// ViewportCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ViewportCase& c, std::ostream* os) {
    *os << app::test::ScreenName(c.width, c.height);
}

class CameraControllAspectTest : public ::testing::TestWithParam<ViewportCase> {};

// The expected rect follows from screen aspect over target aspect. For 2048x1536 that is 1.3333 /
// 1.7778 = 0.75, so the height shrinks to 0.75 and y is (1 - 0.75) / 2 = 0.125. For 2340x1080 it
// is 1.21875, above 1, so the width shrinks instead.
TEST_P(CameraControllAspectTest, GivesTheLetterboxViewportExactly) {
    const ViewportCase& c = GetParam();
    engine::test::TestEngine e(app::test::ScreenOf(c.width, c.height));
    auto* camera = e.scenes().CreateObject("Main Camera")->AddComponent<engine::Camera>();
    auto* fit = e.scenes().CreateObject("Fit")->AddComponent<app::CameraControllAspect>();
    // The camera must be set before the first step, since the fit happens once and a missing
    // camera is only logged.
    fit->camera.Reset(camera);
    e.Step();
    EXPECT_PRED2(app::test::ShowsAs, camera->rect.x, c.x);
    EXPECT_PRED2(app::test::ShowsAs, camera->rect.y, c.y);
    EXPECT_PRED2(app::test::ShowsAs, camera->rect.width, c.w);
    EXPECT_PRED2(app::test::ShowsAs, camera->rect.height, c.h);
}

// A plain TEST may share the suite name with the parameterised fixture, because the parameterised
// cases are registered under the "Screens/" prefix.
TEST(CameraControllAspectTest, LongScreenViewportIsTheCorrectlyRoundedFloat) {
    engine::test::TestEngine e(app::test::ScreenOf(2340, 1080));
    auto* camera = e.scenes().CreateObject("Main Camera")->AddComponent<engine::Camera>();
    auto* fit = e.scenes().CreateObject("Fit")->AddComponent<app::CameraControllAspect>();
    fit->camera.Reset(camera);
    e.Step();
    // 1 / 1.21875 rounds up to 0x3F520D21, which prints as 0.8205128; the
    // float nearest to the printed text (0x3F520D20) would be one step off.
    EXPECT_EQ(std::bit_cast<uint32_t>(camera->rect.width), 0x3F520D21u);
    // The left bar must be exactly half of what the rounded width leaves over, computed in float,
    // so x depends on the width's last bit too.
    EXPECT_EQ(std::bit_cast<uint32_t>(camera->rect.x),
              std::bit_cast<uint32_t>((1.0f - camera->rect.width) * 0.5f));
}

// NameByScreen turns the size into the test name, so two rows with the same size would clash. The
// 16:9 rows show that a matching aspect keeps the full viewport.
INSTANTIATE_TEST_SUITE_P(Screens, CameraControllAspectTest,
                         ::testing::Values(ViewportCase{1920, 1080, "0", "0", "1", "1"},
                                           ViewportCase{1280, 720, "0", "0", "1", "1"},
                                           ViewportCase{2048, 1536, "0", "0.125", "1", "0.75"},
                                           ViewportCase{2340, 1080, "0.0897436", "0", "0.8205128",
                                                        "1"}),
                         app::test::NameByScreen{});

// The first step fits 2048x1536; a second fit after the change to 2340x1080 would give a width of
// about 0.82 and a full height, so an unchanged rect shows that none took place.
TEST(CameraControllAspectTest, IsSetOnceAtStartAndNotWhenTheScreenTurns) {
    engine::test::TestEngine e(app::test::ScreenOf(2048, 1536));
    auto* camera = e.scenes().CreateObject("Main Camera")->AddComponent<engine::Camera>();
    auto* fit = e.scenes().CreateObject("Fit")->AddComponent<app::CameraControllAspect>();
    fit->camera.Reset(camera);
    e.Step();
    e.SetScreen(2340, 1080);
    e.Step(3);
    EXPECT_EQ(camera->rect, (engine::Rect{0, 0.125f, 1, 0.75f}));
}

TEST(CameraControllAspectTest, AnotherTargetAspectFromTheScene) {
    engine::test::TestEngine e(app::test::ScreenOf(1920, 1080));
    auto* camera = e.scenes().CreateObject("Main Camera")->AddComponent<engine::Camera>();
    auto* fit = e.scenes().CreateObject("Fit")->AddComponent<app::CameraControllAspect>();
    fit->widthAspect = 4;
    fit->heightAspect = 3;
    fit->camera.Reset(camera);
    e.Step();
    // 16:9 is wider than 4:3: bars left and right, 0.75 of the width drawn.
    EXPECT_FLOAT_EQ(camera->rect.x, 0.125f);
    // The full-height axis is compared exactly, while x and width get a few float steps of
    // tolerance, as 4:3 has no exact binary value.
    EXPECT_EQ(camera->rect.y, 0.0f);
    EXPECT_FLOAT_EQ(camera->rect.width, 0.75f);
    EXPECT_EQ(camera->rect.height, 1.0f);
}

// The screen is one that would need side bars, so a full viewport here can only mean that the fit
// was skipped.
TEST(CameraControllAspectTest, WithoutACameraNothingChanges) {
    engine::test::TestEngine e(app::test::ScreenOf(2340, 1080));
    auto* camera = e.scenes().CreateObject("Main Camera")->AddComponent<engine::Camera>();
    e.scenes().CreateObject("Fit")->AddComponent<app::CameraControllAspect>();
    e.Step(2);
    EXPECT_EQ(camera->rect, (engine::Rect{0, 0, 1, 1}));
    EXPECT_TRUE(e.LogContains("CameraControllAspect on Fit: no camera is set"));
}

// Each row makes one input unusable: a screen side of zero, or a target aspect that is zero or
// negative. The viewport must keep its default full rect and the log must give the offending
// numbers.
TEST(CameraControllAspectTest, NoScreenAreaOrNoTargetAspectLeavesTheViewport) {
    struct Case {
        const char* what;
        int width, height;
        float widthAspect, heightAspect;
        const char* error;
    };
    const Case cases[] = {
        {"no screen", 0, 0, 16, 9, "CameraControllAspect on Fit: the screen is 0x0"},
        {"no width", 0, 1080, 16, 9, "CameraControllAspect on Fit: the screen is 0x1080"},
        {"zero height aspect", 1920, 1080, 16, 0,
         "CameraControllAspect on Fit: the target aspect 16:0 is not a positive ratio"},
        {"negative aspect", 1920, 1080, -4, 3, "the target aspect -4:3 is not a positive ratio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::test::TestEngine e(app::test::ScreenOf(1920, 1080));
        auto* camera = e.scenes().CreateObject("Main Camera")->AddComponent<engine::Camera>();
        auto* fit = e.scenes().CreateObject("Fit")->AddComponent<app::CameraControllAspect>();
        fit->widthAspect = c.widthAspect;
        fit->heightAspect = c.heightAspect;
        fit->camera.Reset(camera);
        // The engine starts at a usable size and gets the bad one before its first step, so the
        // component meets it at its start.
        e.SetScreen(c.width, c.height);
        e.Step(2);
        EXPECT_EQ(camera->rect, (engine::Rect{0, 0, 1, 1}));
        EXPECT_TRUE(e.LogContains(c.error));
    }
}

// The sizes run from 16:9 through longer screens to a portrait one, and on none of them may the
// root's scale change.
TEST(CenterPositionScaleTest, RecordsItsParentAndNeverScales) {
    // Only the first entry spells out std::pair; the braces after it take their type from that
    // one.
    for (auto [w, h] :
         {std::pair{1920, 1080}, {2160, 1080}, {2340, 1080}, {2400, 1080}, {1080, 2340}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        engine::test::TestEngine e(app::test::ScreenOf(w, h));
        auto* root = e.scenes().CreateObject("Root");
        // A scale other than the default 1 reveals both a reset to 1 and a multiplication.
        root->SetLocalScale({0.5f, 0.5f, 0.5f});
        auto child = std::make_unique<engine::SceneObject>("Fit");
        // Ownership of the child moves to the root here; the returned raw pointer is only for
        // access.
        auto* fitObject = root->AddChild(std::move(child));
        auto* fit = fitObject->AddComponent<app::CenterPosition_Scale>();
        e.Step(3);
        EXPECT_EQ(fit->objSceneParent.Get(), root);
        EXPECT_EQ(fit->screenOrientation, e.engine().Require<engine::Screen>().orientation());
        EXPECT_FALSE(fit->IsIPhoneX());
        EXPECT_EQ(root->localScale(), (engine::Vec3{0.5f, 0.5f, 0.5f}));
    }
}

// Without a parent the reference stays empty, the object's own scale is not touched in its place,
// and the log says why.
TEST(CenterPositionScaleTest, WithoutAParentNothingIsRecorded) {
    engine::test::TestEngine e(app::test::ScreenOf(2340, 1080));
    auto* o = e.scenes().CreateObject("Fit");
    auto* fit = o->AddComponent<app::CenterPosition_Scale>();
    e.Step(2);
    EXPECT_FALSE(fit->objSceneParent);
    EXPECT_EQ(o->localScale(), (engine::Vec3{1, 1, 1}));
    EXPECT_TRUE(e.LogContains("CenterPosition_Scale on Fit: the object has no parent to scale"));
}

}  // namespace
