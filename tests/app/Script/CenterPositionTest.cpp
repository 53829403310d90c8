#include <gtest/gtest.h>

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
    const char* k;
    const char* x;
    const char* y;
};

class CenterPositionTest : public ::testing::TestWithParam<PlaceCase> {
  protected:
    app::CenterPosition* Build(engine::test::TestEngine& e, bool withCamera) {
        auto* camObject = e.scenes().CreateObject("Main Camera");
        auto* camera = camObject->AddComponent<engine::Camera>();
        camera->orthographicSize = 4;
        object_ = e.scenes().CreateObject("Item");
        object_->SetLocalPosition({-5, 2, 3});
        auto* c = object_->AddComponent<app::CenterPosition>();
        if (withCamera)
            c->cam.Reset(camera);
        return c;
    }
    engine::SceneObject* object_ = nullptr;
};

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
    EXPECT_EQ(s, (engine::Vec3{s.x, s.x, s.x}));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, CenterPositionTest,
    ::testing::Values(PlaceCase{2340, 1080, "1.2189405", "-6.094703", "2.437881"},
                      PlaceCase{1920, 1080, "1.0001563", "-5.000781", "2.0003126"},
                      PlaceCase{2048, 1536, "0.75011724", "-3.7505860", "1.5002345"}));

TEST_F(CenterPositionTest, WithoutACameraTheObjectStaysAsDesigned) {
    engine::test::TestEngine e;
    Build(e, false);
    e.Step(2);
    EXPECT_EQ(object_->position(), (engine::Vec3{-5, 2, 3}));
    EXPECT_EQ(object_->localScale(), (engine::Vec3{1, 1, 1}));
    EXPECT_TRUE(e.LogContains("no camera is set"));
}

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
