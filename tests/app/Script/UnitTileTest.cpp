// The main screen's eleven unit tiles, placed from the one tile template:
// what each placement sets, that an edit of the template reaches every
// tile, and that the "on the device" mark leaves the number clear.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/Script/DataManager.h"
#include "app/Script/Init_Main.h"
#include "engine/render/Renderer.h"
#include "engine/storage/PreferenceStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"
#include "tests/harness/AssetsOverlay.h"
#include "tests/harness/FileText.h"
#include "tests/harness/Must.h"
#include "tests/harness/TestEngine.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using engine::SceneObject;
using engine::test::Must;
using engine::test::TestEngine;
using engine::test::TestEngineOptions;

// Expected look of one tile. Positions are compared with exact equality, which works because
// values such as -737.5 have an exact float form.
struct TileLook {
    float x, y;
    const char* color;
};
// Where each tile sits and the colour of its picture, unit 1 first.
const TileLook kTiles[] = {
    {-737.5f, 150, "#E4572E"}, {-442.5f, 150, "#F3A712"}, {-147.5f, 150, "#29335C"},
    {147.5f, 150, "#669BBC"},  {442.5f, 150, "#4C956C"},  {737.5f, 150, "#A8C686"},
    {-590, -175, "#8E5572"},   {-295, -175, "#2E86AB"},   {0, -175, "#F18F01"},
    {295, -175, "#C73E1D"},    {590, -175, "#3B1F2B"},
};

// Reads "#RRGGBB" by taking two hex digits at offsets 1, 3 and 5, past the '#', and dividing by
// 255. "#E4572E" gives 228/255, 87/255 and 46/255, with alpha fixed at 1. The tests compare
// colours exactly, so the engine's parsing has to arrive at the same floats.
engine::Color ColorOf(const std::string& hex) {
    const auto channel = [&](size_t at) {
        return std::stoi(hex.substr(at, 2), nullptr, 16) / 255.0f;
    };
    return {channel(1), channel(3), channel(5), 1.0f};
}

// A test calls Open before anything else here, since Tile goes through e_, which is null until
// then.
class UnitTileTest : public ::testing::Test {
  protected:
    // Opens the main screen offline, with every unit in use and units 1 and
    // 10 on the device.
    void Open(const std::string& assetsRoot = {}) {
        dataDir_ = engine::test::MakeTempDir("pomlaro-tiles");
        {
            // The preferences have to be on disk before the app starts. The inner block destroys
            // this store first, so it is closed by the time TestEngine is made on the same folder.
            auto store = Must(engine::PreferenceStore::Open(dataDir_ + "/prefs.sqlite"));
            Must(store->SetString("Use", "1_1_1_1_1_1_1_1_1_1_1"));
            // One field per unit, joined by underscores: the ones stand in the first and tenth
            // places, which are units 1 and 10.
            Must(store->SetString("DownLoadState", "1_0_0_0_0_0_0_0_0_1_0"));
        }
        TestEngineOptions o;
        o.dataDir = dataDir_;
        o.assetsRoot = assetsRoot;
        e_ = std::make_unique<TestEngine>(o);
        ASSERT_TRUE(e_->LoadScene("Start"));
        ASSERT_TRUE(e_->StepUntil([&] { return e_->scenes().ActiveScene().name() == "Intro"; }));
        e_->PressKey(engine::Key::A);  // skips the intro
        ASSERT_TRUE(e_->StepUntil([&] { return e_->scenes().ActiveScene().name() == "Main"; }));
        e_->Step(2);
    }
    void TearDown() override {
        // The engine goes before its data folder is deleted, so that it holds no file there. The
        // empty check covers a test that ended before Open made a folder.
        e_.reset();
        if (!dataDir_.empty())
            fs::remove_all(dataDir_);
    }
    // Takes the unit number from 1, as the object names do, while kTiles and UnitButtonList count
    // from 0.
    SceneObject* Tile(int unit) {
        return e_->scenes().Find("Canvas/Units/Unit_" + std::to_string(unit));
    }
    engine::Pixel At(const engine::FrameImage& f, int x, int y) { return f.At(x, y); }

    std::string dataDir_;
    std::unique_ptr<TestEngine> e_;
};

TEST_F(UnitTileTest, EachTileIsPlacedWithItsNumberColourPlaceAndPress) {
    Open();
    auto* main = e_->scenes().Find("Main")->FindComponent<Init_Main>();
    // Checked first because the loop indexes this list up to n - 1 = 10.
    ASSERT_EQ(main->UnitButtonList.size(), 11u);
    for (int n = 1; n <= 11; ++n) {
        SCOPED_TRACE(n);
        SceneObject* tile = Tile(n);
        ASSERT_NE(tile, nullptr);
        const TileLook& look = kTiles[n - 1];
        EXPECT_EQ(tile->localPosition().x, look.x);
        EXPECT_EQ(tile->localPosition().y, look.y);
        const std::string number = "<b>" + std::to_string(n) + "</b>";
        EXPECT_EQ(tile->Find("Number")->FindComponent<engine::Text>()->text, number);
        EXPECT_EQ(tile->Find("Unit_Image/Number")->FindComponent<engine::Text>()->text, number);
        EXPECT_EQ(tile->Find("Unit_Image/Label")->FindComponent<engine::Text>()->text,
                  std::to_string(n) + "단원");
        // The unit's own colour is on the child picture. The tile object has an Image of its own,
        // whose colour comes from the template and is tested below.
        EXPECT_EQ(tile->Find("Unit_Image")->FindComponent<engine::Image>()->color,
                  ColorOf(look.color));
        // The press goes to the main screen with the tile itself, whose
        // name gives the unit.
        main->DM->Unit_num = 0;
        // Unit_num was just zeroed and no tile is unit 0, so reading n afterwards shows that this
        // press set it. No engine step runs between the presses.
        tile->FindComponent<engine::Button>()->onClick.Invoke();
        EXPECT_EQ(main->DM->Unit_num, n);
        EXPECT_EQ(main->UnitButtonList[n - 1].Get(), tile);
        EXPECT_EQ(tile->Find("existence")->isActive(), n == 1 || n == 10);
    }
}

TEST_F(UnitTileTest, AnEditOfTheTemplateReachesAllElevenTiles) {
    std::string tile =
        engine::test::FileText(engine::test::BuildAssetsRoot() + "/templates/UnitTile.json");
    const std::string before = R"("color": "#D5D9E0")";
    // A template without this exact text, spacing included, fails here; replace would otherwise
    // throw on the npos position.
    ASSERT_NE(tile.find(before), std::string::npos);
    tile.replace(tile.find(before), before.size(), R"("color": "#123456")");
    engine::test::AssetsOverlay assets({{"templates/UnitTile.json", tile}});
    Open(assets.root());
    for (int n = 1; n <= 11; ++n)
        EXPECT_EQ(Tile(n)->FindComponent<engine::Image>()->color, ColorOf("#123456")) << n;
}

TEST_F(UnitTileTest, TheOnTheDeviceMarkLeavesTheNumberClear) {
    Open();
    auto& renderer = e_->engine().Require<engine::Renderer>();
    auto& ui = e_->engine().Require<engine::UiSystem>();
    for (int n : {1, 10}) {
        SCOPED_TRACE(n);
        SceneObject* mark = Tile(n)->Find("existence");
        ASSERT_TRUE(mark->isActive());
        const auto area = ui.ScreenRect(*Tile(n)->Find("Unit_Image/Number"));
        ASSERT_TRUE(area);
        // Both pictures are taken with no step between them, so the mark is the one thing that
        // differs.
        const engine::FrameImage with = renderer.CaptureFrame().value();
        mark->SetActive(false);
        const engine::FrameImage without = renderer.CaptureFrame().value();
        mark->SetActive(true);
        // No pixel of the number's white glyphs changes when the mark shows.
        int glyph = 0, covered = 0;
        for (int y = int(area->y); y < int(area->y + area->height); ++y) {
            for (int x = int(area->x); x < int(area->x + area->width); ++x) {
                const engine::Pixel p = without.At(x, y);
                // Glyph pixels are picked from the picture without the mark. Picked from the other
                // one, a covered pixel would no longer be white and would be skipped instead of
                // counted. Blended glyph edges fall below 240 and are left out.
                if (p.r < 240 || p.g < 240 || p.b < 240)
                    continue;
                ++glyph;
                covered += !(with.At(x, y) == p);
            }
        }
        // Without enough white pixels found, a covered count of zero would prove nothing.
        EXPECT_GT(glyph, 500);
        EXPECT_EQ(covered, 0);
    }
}

}  // namespace
}  // namespace app
