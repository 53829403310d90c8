// The unit screen and the content scenes' back button, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "app/Script/ChapterRecords.h"
#include "app/Script/DataManager.h"
#include "app/Script/Init_Unit.h"
#include "app/Script/MoveEvent.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"
#include "tests/app/Script/ScreenTestSupport.h"
#include "tests/harness/Must.h"
#include "tests/harness/TestEngine.h"

namespace app {
namespace {

using engine::SceneObject;
using engine::test::Must;
using engine::test::TestEngine;
using engine::test::TestEngineOptions;

// A content scene with a back button to the unit screen.
const char* kContentScene = R"({"objects": [
  {"name": "Content", "components": [
    {"type": "AudioList", "audioClip": ["btn"]},
    {"type": "MoveEvent", "audioList": "Content"}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "Back", "components": [
      {"type": "LayoutBox", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "size": [200, 120]},
      {"type": "Image", "color": "#5B8DEF"},
      {"type": "Button", "onClick": [{"target": "Content", "component": "MoveEvent",
                                      "operation": "Unit_back_Button", "argument": {"object": "Canvas/Back"}}]}]}]}]})";

// Drives the unit screen through the data manager that lives across scene loads. A test sets
// fields on dm_, opens a scene, taps, then steps until the scene changes and reads the same dm_
// again. The engine must exist before dm_ is fetched, and dm_ is not to be used once the engine is
// gone.
class InitUnitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestEngineOptions o;
        o.width = 960;
        o.height = 540;
        // The extra asset root is what lets a test load "Content_Test" by name; assets_ is a
        // member, so it is ready before SetUp runs.
        o.assetsRoot = assets_.root();
        te_ = std::make_unique<TestEngine>(o);
        dm_ = test::KeptDataManager(*te_);
    }
    void TearDown() override { te_.reset(); }

    // Opens "Unit" for the unit, as the main screen leaves it.
    Init_Unit* OpenUnit(int unit) {
        // Set before the load, because the screen picks its picture and chapter marks from this
        // number as it opens.
        dm_->Unit_num = unit;
        EXPECT_TRUE(te_->LoadScene("Unit"));
        te_->Step();
        return te_->scenes().FindFirstWithComponent<Init_Unit>();
    }
    SceneObject* Find(const char* path) { return te_->scenes().Find(path); }
    std::string Scene() { return test::ActiveSceneName(*te_); }
    // Frames until the scene changes; -1 when it does not within two seconds.
    int FramesUntilScene(const std::string& name) {
        // The scene is checked before the step, so 0 means it was already open. Callers expect
        // more than 0, which rules out both a change within the tap itself and the -1 of a
        // timeout.
        for (int frame = 0; frame < 120; ++frame) {
            if (Scene() == name)
                return frame;
            te_->Step();
        }
        return -1;
    }

    test::AssetsWithScenes assets_{{{"Content_Test", kContentScene}}};
    std::unique_ptr<TestEngine> te_;
    DataManager* dm_ = nullptr;
};

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double Luminance(float r, float g, float b) {
    // Undoes the sRGB curve, since luminance adds up light and not stored values: 0.5 becomes
    // ((0.5 + 0.055) / 1.055)^2.4, about 0.21. Very dark values lie on the curve's straight part
    // and are divided by 12.92.
    const auto linear = [](float c) {
        return c <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white gives 1; green counts most, as the eye is most sensitive
    // to it.
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The unit's name over its picture reads well: against the picture behind
// it (drawn without the name) it has the contrast that large text needs.
TEST_F(InitUnitTest, EachUnitsNameStandsOutFromItsPicture) {
    auto& renderer = te_->engine().Require<engine::Renderer>();
    auto& ui = te_->engine().Require<engine::UiSystem>();
    for (int unit = 1; unit <= 11; ++unit) {
        SCOPED_TRACE("unit " + std::to_string(unit));
        ASSERT_NE(OpenUnit(unit), nullptr);
        SceneObject* label =
            Find(("Canvas/Pictures/Unit_Picture_" + std::to_string(unit) + "/Label").c_str());
        ASSERT_NE(label, nullptr);
        const engine::Color ink = label->FindComponent<engine::Text>()->color;
        const engine::Rect r = *ui.ScreenRect(*label);
        // Hidden for the capture, or the letters' own pixels would be averaged into the
        // background. The colour and the rectangle are read beforehand, while the label is still
        // shown.
        label->SetActive(false);
        const engine::FrameImage behind = renderer.CaptureFrame().value();
        label->SetActive(true);
        double sky = 0;
        int n = 0;
        for (int y = int(r.y); y < int(r.y + r.height); ++y) {
            for (int x = int(r.x); x < int(r.x + r.width); ++x, ++n) {
                const engine::Pixel p = behind.At(x, y);
                sky += Luminance(p.r / 255.0f, p.g / 255.0f, p.b / 255.0f);
            }
        }
        // The mean is taken over luminances, not over colours, because the sRGB curve is not
        // linear. An empty rectangle would give 0 / 0, and the NaN would fail the check below.
        sky /= n;
        const double text = Luminance(ink.r, ink.g, ink.b);
        // Lighter over darker, so the ratio works for light text on dark and the reverse. White on
        // black gives 1.05 / 0.05 = 21; white on a sky of 0.3 gives 1.05 / 0.35 = 3, just enough.
        const double contrast = (std::max(sky, text) + 0.05) / (std::min(sky, text) + 0.05);
        EXPECT_GE(contrast, 3.0) << "the sky's luminance " << sky << ", the name's " << text;
    }
}

TEST_F(InitUnitTest, MarksTheWatchedChaptersOfTheCurrentUnit) {
    // Two units have records, so a mark that ignored the unit would show up in the wrong case.
    // Unit 4 has none and is opened last, which also catches marks left over from the screens
    // before it.
    Must(records::MarkWatched(3, 2));
    Must(records::MarkWatched(3, 3));
    Must(records::MarkWatched(5, 1));
    const std::pair<int, std::array<bool, 3>> cases[] = {
        {3, {false, true, true}}, {5, {true, false, false}}, {4, {false, false, false}}};
    for (const auto& [unit, marks] : cases) {
        SCOPED_TRACE("unit " + std::to_string(unit));
        Init_Unit* screen = OpenUnit(unit);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->ChapterButtons.size(), 3u);
        for (int c = 1; c <= 3; ++c) {
            SceneObject* mark = screen->ChapterButtons[c - 1]->Find("Watched");
            ASSERT_NE(mark, nullptr);
            EXPECT_EQ(mark->isShown(), marks[c - 1]) << "chapter " << c;
        }
    }
}

TEST_F(InitUnitTest, ShowsThePictureOfTheCurrentUnitOnly) {
    // A middle unit, then the first and the last. Entries count from 0, so unit 3 must show entry
    // 2 and unit 11 entry 10.
    for (int unit : {3, 1, 11}) {
        SCOPED_TRACE("unit " + std::to_string(unit));
        Init_Unit* screen = OpenUnit(unit);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->DM, dm_);
        ASSERT_EQ(screen->Book_Image_change.size(), 11u);
        for (int i = 0; i < 11; ++i) {
            EXPECT_EQ(screen->Book_Image_change[i]->isActive(), i == unit - 1) << "entry " << i;
        }
    }
}

TEST_F(InitUnitTest, AUnitNumberWithoutAPictureShowsNoneAndSaysSo) {
    // The numbers just outside 1 to 11 on either side.
    for (int unit : {0, 12}) {
        Init_Unit* screen = OpenUnit(unit);
        for (const auto& picture : screen->Book_Image_change)
            EXPECT_FALSE(picture->isActive());
        EXPECT_TRUE(
            te_->LogContains("book_Image: no picture for Unit_num " + std::to_string(unit)));
    }
}

TEST_F(InitUnitTest, ChapterComesFromTheThirdPartOfTheName) {
    // The name is split at its underscores: "Book_x_3_extra" gives 3 from its third part, whatever
    // surrounds it, and spaces around the digit do no harm. "Chapter_2" has just two parts,
    // "Chapter_Button_" an empty third one, and 0 and 4 lie outside the three chapters.
    const struct {
        const char* name;
        std::optional<int> chapter;
    } cases[] = {
        {"Chapter_Button_2", 2},
        {"Chapter_Button_1", 1},
        {"Book_x_3_extra", 3},
        {"Chapter_Button_ 3 ", 3},
        {"Chapter_2", std::nullopt},
        {"Chapter_Button_x", std::nullopt},
        {"Chapter_Button_4", std::nullopt},
        {"Chapter_Button_0", std::nullopt},
        {"Chapter_Button_", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Init_Unit::ChapterOf(c.name), c.chapter) << c.name;
}

TEST_F(InitUnitTest, AChapterButtonOpensMediaForItsChapterAfterTheClick) {
    OpenUnit(3);
    // Both fields start at values other than the expected ones, so the later checks prove that the
    // press wrote them.
    dm_->Book_num = 0;
    dm_->Mediastate = DataManager::_media::Media_chapter_1;
    test::Tap(*te_, Find("Canvas/Chapters/Chapter_Button_2"));
    EXPECT_EQ(Scene(), "Unit") << "the click plays first";
    EXPECT_EQ(dm_->Book_num, 0);
    EXPECT_GT(FramesUntilScene("Media"), 0);
    EXPECT_EQ(dm_->Book_num, 2);
    // The state's number is not the chapter's: chapter 2 goes with Media_chapter_3, while Book_num
    // holds the 2.
    EXPECT_EQ(dm_->Mediastate, DataManager::_media::Media_chapter_3);
    EXPECT_EQ(dm_->Unit_num, 3);
    EXPECT_TRUE(te_->LogContains("Chapter_Button_2"));
}

TEST_F(InitUnitTest, AButtonWithoutAChapterNumberStaysOnTheScreen) {
    Init_Unit* screen = OpenUnit(3);
    // Called directly, with an object whose name has no third part, since the screen's own buttons
    // carry valid numbers.
    screen->play_Chapter(te_->scenes().CreateObject("Chapter_Button"));
    // Far longer than the 0.08 s click, so a scene change waiting for the click would have
    // happened by now.
    te_->AdvanceTime(1.0);
    EXPECT_EQ(Scene(), "Unit");
    EXPECT_EQ(dm_->Book_num, 0);
    EXPECT_TRUE(te_->LogContains("play_Chapter: no chapter number 1 to 3"));
}

TEST_F(InitUnitTest, TheBackButtonLoadsMainOnlyAfterTheClick) {
    OpenUnit(4);
    // Taken before the tap, so that frames the tap itself uses count towards the click's length.
    const double pressed = te_->engine().time().time;
    test::Tap(*te_, Find("Canvas/Back_Button"));
    ASSERT_GT(FramesUntilScene("Main"), 0);
    // The click is 0.08 s long.
    EXPECT_GE(te_->engine().time().time - pressed, 0.08);
}

TEST_F(InitUnitTest, TheMuteButtonIsOnTheUnitScreen) {
    OpenUnit(2);
    SceneObject* mark = Find("Canvas/Mute")->Find("Muted");
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->isActive());
    test::Tap(*te_, Find("Canvas/Mute"));
    EXPECT_TRUE(dm_->isMute);
    EXPECT_TRUE(mark->isActive());
}

TEST_F(InitUnitTest, AContentScenesBackButtonSetsSceneNumAndReturnsToUnit) {
    dm_->Unit_num = 6;
    // Starts at 0, so the 1 found after the return can come from the button alone.
    dm_->Scene_num = 0;
    ASSERT_TRUE(te_->LoadScene("Content_Test"));
    te_->Step();
    auto* back = te_->scenes().FindFirstWithComponent<MoveEvent>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->DM, dm_);
    test::Tap(*te_, Find("Canvas/Back"));
    EXPECT_EQ(dm_->Scene_num, 0) << "the click plays first";
    EXPECT_EQ(Scene(), "Content_Test");
    ASSERT_GT(FramesUntilScene("Unit"), 0);
    EXPECT_EQ(dm_->Scene_num, 1);
    te_->Step();
    // Unit 6 was chosen before the content scene opened, and the number has to outlast that scene.
    EXPECT_TRUE(Find("Canvas/Pictures/Unit_Picture_6"));
}

// A screen holds the data manager as a Ref: once it is gone the screen finds
// nothing there instead of writing through a dangling pointer.
TEST_F(InitUnitTest, ABackButtonAfterTheDataManagerIsGoneTouchesNothingAndStillReturns) {
    ASSERT_TRUE(te_->LoadScene("Content_Test"));
    te_->Step();
    auto* back = te_->scenes().FindFirstWithComponent<MoveEvent>();
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->DM);
    // From here on dm_ dangles and the rest of the test must not use it. The screen's Ref turns
    // false instead, which is what the back button relies on.
    te_->scenes().Destroy(&dm_->object());
    te_->Step();
    EXPECT_FALSE(back->DM);
    test::Tap(*te_, Find("Canvas/Back"));
    // Setting Scene_num is skipped without a manager, but the way back must not depend on it.
    EXPECT_GT(FramesUntilScene("Unit"), 0);
}

}  // namespace
}  // namespace app
