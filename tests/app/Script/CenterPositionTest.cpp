/*
 * Checks a component that moves and scales its object to suit the camera's view width. A shared
 * builder creates a camera and an object at a known place in the engine passed to it; the tests
 * then step that engine and read the object's position and scale. The component records an offset
 * when it is created and applies the fit once at its start, so a test changes the screen or camera
 * between these two moments. With unusable input the object keeps its designed place and the log
 * says why.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "app/Script/CenterPosition.h"
#include "engine/render/Camera.h"
#include "tests/app/FloatText.h"
#include "tests/app/ScreenOptions.h"
#include "tests/harness/TestEngine.h"

namespace {

// As the table prints them.
struct PlaceCase {
    int width;
    int height;
    // k is the expected uniform scale, x and y the expected position, all as printed text.
    const char* k;
    const char* x;
    const char* y;
};

// Has to share PlaceCase's namespace for GoogleTest to find it.
void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << app::test::ScreenName(c.width, c.height);
}

class CenterPositionTest : public ::testing::TestWithParam<PlaceCase> {
  protected:
    // The engine belongs to the caller, and object_ points into its scene, so object_ may be used
    // only while that engine lives. Each call overwrites it.
    app::CenterPosition* Build(engine::test::TestEngine& e, bool withCamera) {
        auto* camObject = e.scenes().CreateObject("Main Camera");
        auto* camera = camObject->AddComponent<engine::Camera>();
        camera->orthographicSize = 4;
        object_ = e.scenes().CreateObject("Item");
        // The position must be set before the component is added, because the component records
        // its offset from it at that moment.
        object_->SetLocalPosition({-5, 2, 3});
        auto* c = object_->AddComponent<app::CenterPosition>();
        if (withCamera)
            c->cam.Reset(camera);
        return c;
    }
    engine::SceneObject* object_ = nullptr;
};

// The expected scale agrees with camera size times screen aspect over 7.11. For 2340x1080 that is
// 4 * 2.16667 / 7.11 = 1.21894, which takes x from -5 to -6.0947 and y from 2 to 2.43788. Depth
// stays at 3.
TEST_P(CenterPositionTest, PlacesAndScalesWithTheViewWidth) {
    const PlaceCase& c = GetParam();
    engine::test::TestEngine e(app::test::ScreenOf(c.width, c.height));
    auto* place = Build(e, true);
    // Recorded when the object was created, before the start.
    EXPECT_EQ(place->orijinVec, (engine::Vec3{-7.11f - -5.0f, 4.0f - 2.0f, 3.0f}));
    e.Step(2);
    const engine::Vec3 p = object_->position();
    EXPECT_PRED2(app::test::ShowsAs, p.x, c.x);
    EXPECT_PRED2(app::test::ShowsAs, p.y, c.y);
    EXPECT_EQ(p.z, 3.0f);
    const engine::Vec3 s = object_->localScale();
    EXPECT_PRED2(app::test::ShowsAs, s.x, c.k);
    // Comparing with a vector made of s.x alone shows that the three axes scale equally.
    EXPECT_EQ(s, (engine::Vec3{s.x, s.x, s.x}));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, CenterPositionTest,
    ::testing::Values(PlaceCase{2340, 1080, "1.2189405", "-6.094703", "2.437881"},
                      PlaceCase{1920, 1080, "1.0001563", "-5.000781", "2.0003126"},
                      PlaceCase{2048, 1536, "0.75011724", "-3.7505860", "1.5002345"}),
    app::test::NameByScreen{});

// The exact floats, each step a correctly rounded 32-bit operation.
TEST_F(CenterPositionTest, PositionsAndScalesAreTheCorrectlyRoundedFloats) {
    struct Bits {
        int width, height;
        uint32_t k, x, y;
    };
    // In each row y has the bits of k with the exponent one higher, as y is exactly 2 * k. x is
    // more delicate: for 1920x1080 a single rounded -5 * k would end in 667, not 666, so
    // reordering the arithmetic can break this test even when the printed values look the same.
    const Bits cases[] = {{2340, 1080, 0x3F9C063Eu, 0xC0C307CEu, 0x401C063Eu},
                          {1920, 1080, 0x3F80051Fu, 0xC0A00666u, 0x4000051Fu},
                          {2048, 1536, 0x3F4007AFu, 0xC070099Au, 0x3FC007AFu}};
    for (const Bits& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        engine::test::TestEngine e(app::test::ScreenOf(c.width, c.height));
        Build(e, true);
        e.Step();
        EXPECT_EQ(std::bit_cast<uint32_t>(object_->localScale().x), c.k);
        EXPECT_EQ(std::bit_cast<uint32_t>(object_->position().x), c.x);
        EXPECT_EQ(std::bit_cast<uint32_t>(object_->position().y), c.y);
    }
}

// Nothing to fit to: the object stays as designed and the error names it.
TEST_F(CenterPositionTest, AScreenWithoutAreaOrACameraWithoutSizeChangesNothing) {
    struct Case {
        const char* what;
        int width, height;
        float size;
        const char* error;
    };
    const Case cases[] = {
        {"no screen", 0, 0, 4, "CenterPosition on Item: the screen is 0x0"},
        {"no height", 1920, 0, 4, "CenterPosition on Item: the screen is 1920x0"},
        {"camera size 0", 1920, 1080, 0, "CenterPosition on Item: the camera's size 0 is not"},
        {"negative camera size", 1920, 1080, -4, "the camera's size -4 is not positive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::test::TestEngine e(app::test::ScreenOf(1920, 1080));
        auto* place = Build(e, true);
        // Changed after the build but before the first step, so the component sees this size, and
        // the screen size set next, when it starts.
        place->cam->orthographicSize = c.size;
        e.SetScreen(c.width, c.height);
        e.Step(2);
        // The scale and position must both be left alone; a fit abandoned halfway would show in
        // one of them.
        EXPECT_EQ(object_->position(), (engine::Vec3{-5, 2, 3}));
        EXPECT_EQ(object_->localScale(), (engine::Vec3{1, 1, 1}));
        EXPECT_TRUE(e.LogContains(c.error));
    }
}

TEST_F(CenterPositionTest, WithoutACameraTheObjectStaysAsDesigned) {
    engine::test::TestEngine e;
    // Leaves cam empty, which the component must report at its start instead of using it.
    Build(e, false);
    e.Step(2);
    EXPECT_EQ(object_->position(), (engine::Vec3{-5, 2, 3}));
    EXPECT_EQ(object_->localScale(), (engine::Vec3{1, 1, 1}));
    EXPECT_TRUE(e.LogContains("CenterPosition on Item: no camera is set"));
}

// A second fit for 1920x1080 would bring x from about -6.09 to about -5.00, so an equal position
// after three more steps shows that the first placement stands.
TEST_F(CenterPositionTest, ActsOnlyOnce) {
    engine::test::TestEngine e(app::test::ScreenOf(2340, 1080));
    Build(e, true);
    e.Step();
    const engine::Vec3 placed = object_->position();
    e.SetScreen(1920, 1080);
    e.Step(3);
    EXPECT_EQ(object_->position(), placed);
}

}  // namespace
