// The packaged permission screen as a person meets it: the popup for the
// screen's shape with the storage row, every control on screen and pressed
// through the pointer, the how-to pages, and the long-screen fit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/Permission/Scripts/HowToPages.h"
#include "app/Permission/Scripts/PermissionItem.h"
#include "app/Permission/Scripts/RequestPermission.h"
#include "engine/core/Engine.h"
#include "engine/platform/Permissions.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"
#include "tests/app/ScreenOptions.h"
#include "tests/harness/ScriptedPermissionBridge.h"
#include "tests/harness/TestEngine.h"

namespace app {
namespace {

using engine::Rect;
using engine::ScriptedPermissionBridge;
using engine::test::TestEngine;

// Runs the permission scene in a test engine at several screen sizes, then two of its components
// on bare objects. The fixture swaps in a scripted permission bridge before the scene loads; tests
// find objects by path, click at their screen position, and read the outcome from the scene, the
// log and the bridge. A request waits in the bridge until the test answers it, so the test decides
// when the flow goes on.
const std::string kWrite = "android.permission.WRITE_EXTERNAL_STORAGE";

bool Inside(const Rect& inner, const Rect& outer) {
    // Half a pixel of slack absorbs rounding from scaled layouts: with an outer edge at 100, an
    // inner edge at 99.6 passes and one at 99.4 fails.
    const float e = 0.5f;
    return inner.x >= outer.x - e && inner.y >= outer.y - e &&
           inner.x + inner.width <= outer.x + outer.width + e &&
           inner.y + inner.height <= outer.y + outer.height + e;
}

struct ScreenCase {
    int width;
    int height;
    const char* popup;  // the one shown
    const char* other;
    // Expected local scale of Canvas/Root, below 1 when the screen is longer than 16:9.
    float rootScale;
};

// Test lists name the screen, not the case's bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << test::ScreenName(c.width, c.height);
}

// Every test gets a fresh engine and scene for its screen size, so pages turned or requests made
// in one test do not reach the next.
class PermissionSceneTest : public ::testing::TestWithParam<ScreenCase> {
  protected:
    void SetUp() override {
        e_ = std::make_unique<TestEngine>(test::ScreenOf(GetParam().width, GetParam().height));
        // The engine owns the bridge; bridge_ merely points at it and is valid as long as e_
        // lives. Replacing it before LoadScene means the scene's scripts meet the scripted bridge
        // from their first frame.
        bridge_ =
            &e_->Replace<engine::PermissionBridge>(std::make_unique<ScriptedPermissionBridge>());
        ASSERT_TRUE(e_->LoadScene("Permission"));
        // One frame passes before a test looks at anything, so the popup has been chosen by then.
        e_->Step();
        popup_ = std::string("Canvas/Root/") + GetParam().popup;
    }

    // Gives the rectangle in screen pixels, the same units Click takes, or nothing when the path
    // finds no shown object.
    std::optional<Rect> RectOf(const std::string& path) {
        auto* o = e_->scenes().Find(path);
        if (!o)
            return std::nullopt;
        return e_->engine().Require<engine::UiSystem>().ScreenRect(*o);
    }

    // A press in the middle of a control that is on screen inside the popup.
    void Tap(const std::string& path) {
        auto rect = RectOf(path);
        // A failed assertion in this helper leaves Tap alone; the calling test carries on with its
        // next line.
        ASSERT_TRUE(rect) << path << " is not shown";
        const Rect screen{0, 0, float(GetParam().width), float(GetParam().height)};
        ASSERT_TRUE(Inside(*rect, *RectOf(popup_))) << path;
        ASSERT_TRUE(Inside(*rect, screen)) << path;
        // A control of 20 pixels or less on a side counts as too small to press, even on the
        // smallest screen.
        ASSERT_GT(rect->width, 20);
        ASSERT_GT(rect->height, 20);
        e_->Click(rect->x + rect->width / 2, rect->y + rect->height / 2);
    }

    // Rests on Find passing over inactive objects: a page that was turned away still exists but
    // counts as not shown.
    bool Shown(const std::string& path) { return e_->scenes().Find(path) != nullptr; }

    std::unique_ptr<TestEngine> e_;
    ScriptedPermissionBridge* bridge_ = nullptr;
    std::string popup_;
};

TEST_P(PermissionSceneTest, ThePopupForTheScreensShapeShowsTheStorageRow) {
    EXPECT_TRUE(Shown(popup_));
    // Both popups are part of the scene, so the one for the other shape must be checked as hidden
    // too.
    EXPECT_FALSE(Shown(std::string("Canvas/Root/") + GetParam().other));
    auto* row = e_->scenes().Find(popup_ + "/HowTo1/Row0");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Find("Content")->FindComponent<engine::Text>()->text,
              "<b>저장공간</b> : 학습 영상을 기기에 내려받아 저장하는 데 필요해요.");
    EXPECT_EQ(row->Find("Icon")->FindComponent<engine::Image>()->picture, "permission_storage");
    // Drawn whole: every picture found, nothing reported.
    e_->engine().Require<engine::Renderer>().CaptureFrame().value();
    e_->Step();
    EXPECT_EQ(e_->engine().FailureCount(), 0u);
    // The fit to a long screen is made on Root, the parent of both popups, and not on the popup
    // itself.
    const auto scale = e_->scenes().Find("Canvas/Root")->localScale();
    EXPECT_FLOAT_EQ(scale.x, GetParam().rootScale);
}

TEST_P(PermissionSceneTest, TheHowToPagesTurnAndTheSettingsControlLogsOnTheDesktop) {
    Tap(popup_ + "/HowTo1/Next");
    EXPECT_FALSE(Shown(popup_ + "/HowTo1"));
    EXPECT_TRUE(Shown(popup_ + "/HowTo2"));
    Tap(popup_ + "/HowTo2/Settings");
    // On the desktop the settings control ends in a logged exception. The scene must survive it,
    // which the press on Back right after shows.
    EXPECT_TRUE(e_->LogContains("exception in RequestPermission.PermissionSetting"));
    Tap(popup_ + "/HowTo2/Back");
    EXPECT_TRUE(Shown(popup_ + "/HowTo1"));
    EXPECT_FALSE(Shown(popup_ + "/HowTo2"));
    // Turning pages and opening the settings must not ask for a permission or leave the scene.
    EXPECT_TRUE(bridge_->Requests().empty());
    EXPECT_EQ(e_->scenes().ActiveScene().name(), "Permission");
}

TEST_P(PermissionSceneTest, TheConfirmControlAsksAndGrantingGoesOnToTheStartScene) {
    Tap(popup_ + "/Confirm");
    // An assertion, since the first request is read on the next line. Exactly one request may come
    // from one press.
    ASSERT_EQ(bridge_->Requests().size(), 1u);
    EXPECT_EQ(bridge_->Requests()[0].permissions, std::vector<std::string>{kWrite});
    // Until this answer the request stays open; granting it is what lets the scene move on within
    // the next two frames.
    bridge_->AnswerLatest(engine::PermissionAnswer::Grant);
    e_->Step(2);
    EXPECT_TRUE(e_->LogContains("Loaded scene \"Start\" (build index 1)"));
}

TEST_P(PermissionSceneTest, TheCloseControlSkipsTheOnePermissionAndGoesOn) {
    Tap(popup_ + "/Close");
    e_->Step();
    // Closing moves on without the system's question ever being raised, so the bridge has nothing
    // to answer.
    EXPECT_TRUE(bridge_->Requests().empty());
    EXPECT_TRUE(e_->LogContains("Loaded scene \"Start\" (build index 1)"));
}

// A square screen counts as portrait. 2340x1080 is longer than 16:9, so its root shrinks by 1920 /
// 2340 = 0.8205128, while 1280x720 has the 16:9 shape and keeps scale 1 despite its smaller size.
INSTANTIATE_TEST_SUITE_P(
    Screens, PermissionSceneTest,
    ::testing::Values(ScreenCase{1920, 1080, "LandscapePopup", "PortraitPopup", 1.0f},
                      ScreenCase{1080, 1920, "PortraitPopup", "LandscapePopup", 1.0f},
                      ScreenCase{1080, 1080, "PortraitPopup", "LandscapePopup", 1.0f},
                      ScreenCase{2340, 1080, "LandscapePopup", "PortraitPopup", 0.8205128f},
                      ScreenCase{1280, 720, "LandscapePopup", "PortraitPopup", 1.0f}),
    test::NameByScreen{});

TEST(PermissionItemTest, SettingShowsThePictureAndTheTextAndNamesWhatIsMissing) {
    TestEngine e;
    auto* o = e.scenes().CreateObject("Row");
    auto* item = o->AddComponent<PermissionItem>();
    auto* icon = o->AddComponent<engine::Image>();
    auto* text = o->AddComponent<engine::Text>();
    // Binds by hand the references that Setting writes through; all three components may sit on
    // one object.
    item->m_IconImage.Reset(icon);
    item->m_Content.Reset(text);
    item->Setting("permission_camera", "<b>카메라</b> : 사진");
    EXPECT_EQ(icon->picture, "permission_camera");
    EXPECT_EQ(text->text, "<b>카메라</b> : 사진");
    // With the picture unbound, Setting must still write the text and log which object lacks which
    // field, instead of stopping at the first gap.
    item->m_IconImage.Reset();
    item->Setting("x", "y");
    EXPECT_EQ(text->text, "y");
    EXPECT_TRUE(e.LogContains("PermissionItem on Row has no m_IconImage"));
}

TEST(HowToPagesTest, ShowsOnePageAndRefusesOnesItHasNot) {
    TestEngine e;
    auto* holder = e.scenes().CreateObject("Pages");
    auto* pages = holder->AddComponent<HowToPages>();
    std::vector<engine::SceneObject*> page;
    for (const char* n : {"A", "B", "C"}) {
        page.push_back(e.scenes().CreateObject(n));
        // Pages are numbered by their place in this list, from 0, so A is 0 and C is 2.
        pages->pages.emplace_back(page.back());
    }
    pages->ShowPage(1);
    // Comparing all three flags at once shows that page 1 was turned on and the others off.
    EXPECT_EQ((std::vector{page[0]->isActive(), page[1]->isActive(), page[2]->isActive()}),
              (std::vector{false, true, false}));
    // Three pages make 2 the last valid number. Asking for 3 must leave page 1 showing and log the
    // holder's name with the refused number.
    pages->ShowPage(3);
    EXPECT_TRUE(page[1]->isActive());
    EXPECT_TRUE(e.LogContains("HowToPages on Pages: no page 3"));
}

}  // namespace
}  // namespace app
