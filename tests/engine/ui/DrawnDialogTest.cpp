// Dialogs drawn by the engine for runs without a window: shown above the
// screen as objects reachable by path, answered by a press like any button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/platform/NativeDialog.h"
#include "engine/platform/Permissions.h"
#include "engine/render/Renderer.h"
#include "engine/storage/Storage.h"
#include "engine/ui/Button.h"
#include "engine/ui/DrawnDialogs.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"
#include "tests/harness/AskingPermissions.h"
#include "tests/harness/TestEngine.h"

namespace engine::test {
namespace {

class DrawnDialogTest : public ::testing::Test {
  protected:
    // Queues one answer per button into the caller's vector, which must outlive the dialog because
    // the actions hold only its address. The captured labels are string literals, so they stay
    // valid after this function returns, and so do the actions although `d` is gone by then. The
    // tests step a frame before they look for the drawn objects.
    void Open(std::vector<std::string>* pressed) {
        NativeDialog d;
        d.SetTitle("제목").SetMessage("첫 줄\n둘째 줄");
        for (const char* label : {"취소", "종료"})
            d.AddButton(label, [pressed, label] { pressed->push_back(label); });
        d.Show();
    }

    // Presses at the middle of the object's rectangle, as a finger would.
    void Tap(const std::string& path) {
        SceneObject* o = e_.scenes().Find(path);
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // line.
        ASSERT_NE(o, nullptr) << path;
        auto rect = e_.engine().Require<UiSystem>().ScreenRect(*o);
        ASSERT_TRUE(rect) << path;
        e_.Click(rect->x + rect->width / 2, rect->y + rect->height / 2);
    }

    TestEngine e_;
};

TEST_F(DrawnDialogTest, ADialogIsDrawnAboveTheScreenAndAPressRunsItsButtonOnce) {
    // The object paths used in this test exist only when the engine's presenter is the drawing
    // one, so this is checked before anything is opened.
    ASSERT_NE(dynamic_cast<DrawnDialogs*>(&e_.engine().Require<DialogPresenter>()), nullptr);
    std::vector<std::string> pressed;
    Open(&pressed);
    e_.Step();
    // The log keeps the message on one line: the break appears as a backslash and an n, hence the
    // doubled backslash here.
    EXPECT_TRUE(e_.LogContains("dialog \"제목\": \"첫 줄\\n둘째 줄\" [\"취소\", \"종료\"]"));
    auto* title = e_.scenes().Find("NativeDialog/Panel/Title");
    ASSERT_NE(title, nullptr);
    // The presenter wraps the title in bold tags, while the message text is passed through with
    // its line break.
    EXPECT_EQ(title->FindComponent<Text>()->text, "<b>제목</b>");
    EXPECT_EQ(e_.scenes().Find("NativeDialog/Panel/Message")->FindComponent<Text>()->text,
              "첫 줄\n둘째 줄");

    // The buttons sit left to right in the given order, inside the panel.
    auto& ui = e_.engine().Require<UiSystem>();
    auto left = ui.ScreenRect(*e_.scenes().Find("NativeDialog/Panel/Buttons/취소"));
    auto right = ui.ScreenRect(*e_.scenes().Find("NativeDialog/Panel/Buttons/종료"));
    auto panel = ui.ScreenRect(*e_.scenes().Find("NativeDialog/Panel"));
    ASSERT_TRUE(left && right && panel);
    // Strictly less, so buttons that touch or overlap fail as well.
    EXPECT_LT(left->x + left->width, right->x);
    EXPECT_GE(left->x, panel->x);
    EXPECT_LE(right->x + right->width, panel->x + panel->width);

    Tap("NativeDialog/Panel/Buttons/종료");
    EXPECT_EQ(pressed, std::vector<std::string>{"종료"});
    EXPECT_TRUE(e_.LogContains("dialog \"제목\": \"종료\" pressed"));
    // No Step lies between the press and this lookup: the dialog must be gone by the time the
    // click has been handled.
    EXPECT_EQ(e_.scenes().Find("NativeDialog"), nullptr);
}

TEST_F(DrawnDialogTest, TheDialogStaysOverSceneLoadsAndBlocksTheScreenBeneath) {
    std::vector<std::string> pressed;
    Open(&pressed);
    e_.Step();
    // A press beside the panel lands on the shade, not on the screen.
    e_.Click(5, 5);
    EXPECT_TRUE(pressed.empty());
    // The dialog's objects must survive the load, and the button found afterwards must still carry
    // its action.
    e_.scenes().LoadScene("Gallery");
    e_.Step(2);
    ASSERT_NE(e_.scenes().Find("NativeDialog/Panel/Buttons/취소"), nullptr);
    Tap("NativeDialog/Panel/Buttons/취소");
    EXPECT_EQ(pressed, std::vector<std::string>{"취소"});

    // Drawn over the gallery: the panel white, the screen around it darkened.
    auto& renderer = e_.engine().Require<Renderer>();
    // Taken while no dialog is open, at the same point that is compared once the second one is up.
    const Pixel before = renderer.CaptureFrame().value().At(5, 5);
    Open(&pressed);
    e_.Step();
    auto panel =
        e_.engine().Require<UiSystem>().ScreenRect(*e_.scenes().Find("NativeDialog/Panel"));
    ASSERT_TRUE(panel);
    const FrameImage frame = renderer.CaptureFrame().value();
    // Four pixels in from the corner, so cutting the float rectangle down to whole pixels cannot
    // land outside the panel.
    EXPECT_EQ(frame.At(int(panel->x) + 4, int(panel->y) + 4), (Pixel{255, 255, 255, 255}));
    const Pixel after = frame.At(5, 5);
    // Compares the sum of the channels, so the test needs no knowledge of the gallery's colour
    // there, only that it is not black.
    EXPECT_LT(after.r + after.g + after.b, before.r + before.g + before.b);
}

TEST_F(DrawnDialogTest, AThrowingActionIsReportedAndTheDialogStillGoes) {
    NativeDialog d;
    d.SetTitle("t").AddButton("ok", [] { throw std::runtime_error("broken action"); });
    d.Show();
    e_.Step();
    auto* ok = e_.scenes().Find("NativeDialog/Panel/Buttons/ok");
    ASSERT_NE(ok, nullptr);
    // Invoked directly and twice within one frame. The exception must not escape Invoke, and the
    // second call must not run the action again, which is why exactly one failure is counted
    // below. The button has to stay alive after the first call, since the second goes through the
    // same pointer.
    ok->FindComponent<Button>()->onClick.Invoke();
    ok->FindComponent<Button>()->onClick.Invoke();
    e_.Step();
    EXPECT_EQ(e_.engine().FailureCount(), 1u);
    EXPECT_TRUE(e_.LogContains("broken action"));
    EXPECT_EQ(e_.scenes().Find("NativeDialog"), nullptr);
}

TEST_F(DrawnDialogTest, AnAskingBridgeWithoutAnswersPromptsInADialogThatAScriptCanTap) {
    DesktopPermissionBridge& bridge = UseAskingDesktopBridge(e_);
    struct Callback : JavaProxy {
        std::vector<std::string> heard;
        Callback() : JavaProxy(kPermissionCallbackInterface) {
            // Only the granted event is defined, and its first argument is the permission's name.
            Define(kPermissionGrantedEvent,
                   [this](const std::vector<std::string>& args) { heard.push_back(args[0]); });
        }
    };
    auto callback = std::make_shared<Callback>();
    bridge.Request({"android.permission.CAMERA"}, callback);
    e_.Step(2);
    auto& ui = e_.engine().Require<UiSystem>();
    auto panel = ui.ScreenRect(*e_.scenes().Find("NativeDialog/Panel"));
    ASSERT_TRUE(panel);
    // Three buttons in a row, all inside the panel.
    for (const char* label : {"허용", "거부", "다시 묻지 않음"}) {
        auto* b = e_.scenes().Find(std::string("NativeDialog/Panel/Buttons/") + label);
        ASSERT_NE(b, nullptr) << label;
        auto r = ui.ScreenRect(*b);
        ASSERT_TRUE(r);
        EXPECT_GE(r->x, panel->x) << label;
        EXPECT_LE(r->x + r->width, panel->x + panel->width) << label;
    }
    // One tap has to settle everything: the callback hears the name, the bridge remembers the
    // grant and the prompt is removed.
    Tap("NativeDialog/Panel/Buttons/허용");
    EXPECT_EQ(callback->heard, std::vector<std::string>{"android.permission.CAMERA"});
    EXPECT_TRUE(bridge.IsGranted("android.permission.CAMERA"));
    EXPECT_EQ(e_.scenes().Find("NativeDialog"), nullptr);
}

}  // namespace
}  // namespace engine::test
