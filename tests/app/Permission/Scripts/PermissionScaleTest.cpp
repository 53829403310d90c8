/*
 * Puts a PermissionScale component on an object, runs engine frames at a chosen screen size and
 * reads the scale left on the object's parent. The parameterised test takes one size per case,
 * while the plain tests go through several sizes, or leave out the parent, within one body. A test
 * first creates the engine and the objects, then steps it, and only then reads the scale; a new
 * screen size also needs a step before it shows. The engine is a local of the test, so root_ is
 * good only while that engine lives.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include "app/Permission/Scripts/PermissionScale.h"
#include "tests/app/FloatText.h"
#include "tests/app/ScreenOptions.h"
#include "tests/harness/TestEngine.h"

namespace {

struct ScaleCase {
    int width;
    int height;
    bool isLong;
    const char* ratio;  // as the table prints it; null: the designed scale stays
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << app::test::ScreenName(c.width, c.height);
}

// The TEST_F cases share this fixture but have no parameter, so they must not call GetParam.
class PermissionScaleTest : public ::testing::TestWithParam<ScaleCase> {
  protected:
    // A root with the helper on a child, as the permission screen has it.
    app::PermissionScale* Build(engine::test::TestEngine& e) {
        root_ = e.scenes().CreateObject("Canvas");
        auto* child = root_->AddChild(std::make_unique<engine::SceneObject>("Scale"));
        return child->AddComponent<app::PermissionScale>();
    }
    engine::SceneObject* root_ = nullptr;
};

TEST_P(PermissionScaleTest, ScalesTheParentOnLongScreensOnly) {
    const ScaleCase& c = GetParam();
    engine::test::TestEngine e(app::test::ScreenOf(c.width, c.height));
    auto* fit = Build(e);
    e.Step(2);
    EXPECT_EQ(fit->IsIPhoneX(), c.isLong);
    // The test never sets objSceneParent: the component has found its parent by itself.
    EXPECT_EQ(fit->objSceneParent.Get(), root_);
    const engine::Vec3 s = root_->localScale();
    // A null ratio has to end the test here, because ShowsAs takes a std::string, which cannot be
    // made from a null pointer.
    if (!c.ratio) {
        EXPECT_EQ(s, (engine::Vec3{1, 1, 1}));
        return;
    }
    EXPECT_PRED2(app::test::ShowsAs, s.x, c.ratio);
    EXPECT_EQ(s.y, s.x);
    EXPECT_EQ(s.z, s.x);
}

// In landscape the ratio is 16:9 over the screen's own: 1.7777778 / (2340 / 1080) = 0.8205128. The
// portrait row comes to 0.5625 / (2340 / 1080) = 0.2596154. At 2160x1080 the screen's ratio is
// 2.0, which does not count as long.
INSTANTIATE_TEST_SUITE_P(Screens, PermissionScaleTest,
                         ::testing::Values(ScaleCase{1920, 1080, false, nullptr},
                                           ScaleCase{2160, 1080, false, nullptr},
                                           ScaleCase{2340, 1080, true, "0.8205128"},
                                           ScaleCase{2400, 1080, true, "0.8"},
                                           ScaleCase{1080, 2340, true, "0.2596154"}),
                         app::test::NameByScreen{});

// The exact floats: 1 / (a / t) with correctly rounded 32-bit divisions.
TEST_F(PermissionScaleTest, RatiosAreTheCorrectlyRoundedFloats) {
    const std::pair<std::pair<int, int>, uint32_t> cases[] = {
        {{2340, 1080}, 0x3F520D21u}, {{2400, 1080}, 0x3F4CCCCDu}, {{1080, 2340}, 0x3E84EC4Fu}};
    for (auto [size, bits] : cases) {
        engine::test::TestEngine e(app::test::ScreenOf(size.first, size.second));
        Build(e);
        e.Step();
        EXPECT_EQ(std::bit_cast<uint32_t>(root_->localScale().x), bits)
            << size.first << "x" << size.second;
    }
}

TEST_F(PermissionScaleTest, FollowsTheScreenEveryFrameAndKeepsAnEarlierScale) {
    engine::test::TestEngine e(app::test::ScreenOf(2340, 1080));
    Build(e);
    e.Step();
    EXPECT_PRED2(app::test::ShowsAs, root_->localScale().x, "0.8205128");
    e.SetScreen(2400, 1080);
    e.Step();
    EXPECT_EQ(root_->localScale().x, 0.8f);
    // Back to a screen that is not long: the last scale stays.
    e.SetScreen(1920, 1080);
    e.Step();
    EXPECT_EQ(root_->localScale().x, 0.8f);
}

// A screen without area (a minimised window) gives no ratio: the last
// scale stays, and the next real screen is followed again.
TEST_F(PermissionScaleTest, AScreenWithoutAreaKeepsTheLastScale) {
    engine::test::TestEngine e(app::test::ScreenOf(2400, 1080));
    Build(e);
    e.Step();
    ASSERT_EQ(root_->localScale().x, 0.8f);
    // One size for each way to have no area: no width, no height, neither. Dividing one side by
    // the other would give zero, infinity or no number.
    for (auto [w, h] : {std::pair{0, 1080}, {2400, 0}, {0, 0}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        e.SetScreen(w, h);
        e.Step();
        EXPECT_EQ(root_->localScale(), (engine::Vec3{0.8f, 0.8f, 0.8f}));
    }
    e.SetScreen(1080, 2340);
    e.Step();
    EXPECT_EQ(std::bit_cast<uint32_t>(root_->localScale().x), 0x3E84EC4Fu);
}

TEST_F(PermissionScaleTest, WithoutAParentNothingIsEverScaled) {
    engine::test::TestEngine e(app::test::ScreenOf(2340, 1080));
    auto* o = e.scenes().CreateObject("Lonely");
    auto* fit = o->AddComponent<app::PermissionScale>();
    e.Step(3);
    // The screen's shape is recognised without a parent; only the scaling is left out, and the
    // object's own scale is not used instead.
    EXPECT_TRUE(fit->IsIPhoneX());
    EXPECT_FALSE(fit->objSceneParent);
    EXPECT_EQ(o->localScale(), (engine::Vec3{1, 1, 1}));
    EXPECT_TRUE(e.LogContains("PermissionScale on Lonely: the object has no parent to scale"));
}

}  // namespace
