/*
 * Drives pointer input through a small JSON scene and checks which controls answer, in what order,
 * and where the layout puts them. The fixture writes the scene to a temporary assets folder and
 * loads it in a fresh engine; the scene binds button and slider events by name to a recorder
 * component, whose list of calls the tests compare. Pointer events are queued and take effect when
 * a frame is stepped, so a down and an up are usually given a frame each. Later tests add canvases
 * and boxes from code and ask the UI system for the resulting screen rectangles.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/FieldCodec.h"
#include "engine/platform/Input.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutBox.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UiSystem.h"
#include "tests/harness/TestEngine.h"

namespace {

// Receives the controls' events, as a screen controller would.
class Recorder : public engine::Component {
  public:
    std::vector<std::string> calls;
    // The argument comes from the scene's "object" path; a null object is recorded as "?" instead
    // of being dereferenced.
    void Pressed(engine::SceneObject* o) {
        calls.push_back("pressed " + (o ? o->name() : std::string("?")));
    }
    void Down() { calls.push_back("down"); }
    void Up() { calls.push_back("up"); }
    void Changed() { calls.push_back("changed"); }

    // These strings are what the scene's "operation" entries refer to, so a renamed operation has
    // to be renamed in the JSON as well.
    static void Reflect(engine::TypeBuilder<Recorder>& b) {
        b.Operation("Pressed", &Recorder::Pressed)
            .Operation("Down", &Recorder::Down)
            .Operation("Up", &Recorder::Up)
            .Operation("Changed", &Recorder::Changed);
    }
};

// The result still holds the placeholder PATH, which WithPath must fill with the button's own
// path. The name goes into the JSON unescaped, so it must not contain quotes or backslashes.
std::string ButtonJson(const std::string& name, int x, int y, bool pressable = true) {
    return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(x) + ", " +
           std::to_string(y) +
           R"(, 0], "components": [
        {"type": "LayoutBox", "size": [200, 100]},
        {"type": "Image", "color": "#808080"},
        {"type": "Button", "pressable": )" +
           (pressable ? "true" : "false") + R"(, "onClick": [
          {"target": "Recorder", "component": "Recorder", "operation": "Pressed", "argument": {"object": "PATH"}}]}]})";
}

// Replaces the first PATH only. The name stands earlier in the text than the placeholder, so a
// button name containing PATH would be hit instead; text without it makes replace throw, as find
// then returns npos.
std::string WithPath(std::string json, const std::string& path) {
    return json.replace(json.find("PATH"), 4, path);
}

// A canvas at 1920x1080: three buttons in a row at the centre line, a
// seek slider below them, and a hidden popup that blocks the screen and
// carries a button of its own.
std::string Scene() {
    // Positions count from the canvas centre with y up, while screen pixels count from the top
    // left with y down: "Yes" at y 300 lands at 540 - 300 = 240, the slider at -300 lands at 840.
    // Sibling order matters too: the label follows the buttons and so is drawn over them, and the
    // popup comes last.
    return R"({"objects": [
  {"name": "Recorder", "components": [{"type": "Recorder"}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    )" + WithPath(ButtonJson("Under", -300, 0), "Canvas/Under") +
           ",\n" + WithPath(ButtonJson("Ok", 0, 0), "Canvas/Ok") + ",\n" +
           WithPath(ButtonJson("Off", 300, 0, false), "Canvas/Off") + R"(,
    {"name": "Label", "position": [0, 0, 0], "components": [
      {"type": "LayoutBox", "size": [600, 60]},
      {"type": "Text", "text": "위에 있지만 누를 수 없는 글자"}]},
    {"name": "Seek", "position": [0, -300, 0], "components": [
      {"type": "LayoutBox", "size": [1000, 40]},
      {"type": "Slider", "onPointerDown": [{"target": "Recorder", "component": "Recorder", "operation": "Down"}],
       "onPointerUp": [{"target": "Recorder", "component": "Recorder", "operation": "Up"}],
       "onSlide": [{"target": "Recorder", "component": "Recorder", "operation": "Changed"}]}]},
    {"name": "Popup", "active": false, "components": [{"type": "PointerBlocker"}], "children": [
      )" + WithPath(ButtonJson("Yes", 0, 300), "Canvas/Popup/Yes") +
           R"(]}
  ]}
]})";
}

class PointerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registered before the scene is loaded, because the JSON names this type.
        engine::TypeRegistry::Global().Add<Recorder>("Recorder");
        assets_ = engine::test::MakeTempDir("pomlaro-ui-assets");
        // The stream below creates the file but no folders, so the scenes folder must exist first.
        std::filesystem::create_directories(assets_ + "/scenes");
        // The packaged settings, which the app's start-up reads.
        std::filesystem::copy(POMLARO_ASSETS_DIR "/settings", assets_ + "/settings",
                              std::filesystem::copy_options::recursive);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the engine reads it.
        std::ofstream(assets_ + "/scenes/Pointer.json") << Scene();
        engine::test::TestEngineOptions options;
        options.assetsRoot = assets_;
        e_ = std::make_unique<engine::test::TestEngine>(options);
        ASSERT_TRUE(e_->LoadScene("Pointer"));
        e_->Step();
        // Owned by the loaded scene; the pointer is good only as long as that scene and the engine
        // live.
        recorder_ = e_->scenes().Find("Recorder")->FindComponent<Recorder>();
    }
    void TearDown() override {
        // The engine goes first, so it no longer uses the folder that is removed next.
        e_.reset();
        std::filesystem::remove_all(assets_);
    }
    // Hidden objects too: from the active root down.
    engine::SceneObject* Object(const std::string& path) {
        // Splits at the first slash: "Canvas/Popup/Yes" finds "Canvas" among the scenes and then
        // "Popup/Yes" below it. A path without a slash yields the root itself, and a missing root
        // yields null.
        const auto slash = path.find('/');
        engine::SceneObject* root = e_->scenes().Find(path.substr(0, slash));
        return slash == std::string::npos || !root ? root : root->Find(path.substr(slash + 1));
    }
    engine::UiSystem& ui() { return e_->engine().Require<engine::UiSystem>(); }
    std::vector<std::string>& calls() { return recorder_->calls; }

    std::string assets_;
    std::unique_ptr<engine::test::TestEngine> e_;
    Recorder* recorder_ = nullptr;
};

// Centres of the buttons in screen pixels (y down).
constexpr float kUnderX = 660, kOkX = 960, kOffX = 1260, kRowY = 540;

TEST_F(PointerTest, AClickReachesTheBoundOperationWithTheButtonsObject) {
    // Click carries out the whole press, down and up, so the call can be checked without a further
    // Step.
    e_->Click(kOkX, kRowY);
    EXPECT_EQ(calls(), (std::vector<std::string>{"pressed Ok"}));
    // The label drawn over the button takes no pointer, so the press went through it.
    e_->Click(kUnderX, kRowY);
    EXPECT_EQ(calls(), (std::vector<std::string>{"pressed Ok", "pressed Under"}));
}

TEST_F(PointerTest, APressIsAReleaseInsideTheButtonThatWentDownOnIt) {
    struct Case {
        const char* what;
        float downX, downY, upX, upY;
        bool pressed;
    };
    // "Ok" covers x 860 to 1060 and y 490 to 590. The first case goes from (870, 500) to (1050,
    // 580), ten pixels inside opposite corners, so moving within the button does not spoil the
    // press. At (100, 100) there is no control.
    const Case cases[] = {
        {"down and up inside", kOkX - 90, kRowY - 40, kOkX + 90, kRowY + 40, true},
        {"down inside, up on another button", kOkX, kRowY, kUnderX, kRowY, false},
        {"down inside, up outside", kOkX, kRowY, 100, 100, false},
        {"down outside, up inside", 100, 100, kOkX, kRowY, false},
        {"down on another button, up inside", kUnderX, kRowY, kOkX, kRowY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        e_->PointerDown(c.downX, c.downY);
        e_->Step();
        e_->PointerUp(c.upX, c.upY);
        e_->Step();
        // Counts calls from any button, so a press wrongly given to "Under" fails the cases that
        // expect none.
        EXPECT_EQ(calls().size(), c.pressed ? 1u : 0u);
        // EXPECT does not stop the test, so the guard keeps a missing call from being read as
        // element 0.
        if (c.pressed && !calls().empty()) {
            EXPECT_EQ(calls()[0], "pressed Ok");
        }
    }
}

TEST_F(PointerTest, TheButtonLooksPressedWhileHeldAndCountsAReturnInside) {
    auto* button = Object("Canvas/Ok")->FindComponent<engine::Button>();
    // Samples (865, 495), inside the button but above the label, whose box starts at y 510. One
    // channel is enough because the image is grey.
    auto grey = [&] {
        // Beside the label, on the button's #808080 image.
        return e_->engine()
            .Require<engine::Renderer>()
            .CaptureFrame()
            .value()
            .At(kOkX - 95, kRowY - 45)
            .r;
    };
    EXPECT_EQ(button->StateTint(), button->normalColor);
    // Hexadecimal 80 is 128: the normal tint leaves the image's colour as it is.
    EXPECT_EQ(grey(), 128);
    e_->PointerDown(kOkX, kRowY);
    e_->Step();
    EXPECT_TRUE(button->IsPressed());
    EXPECT_EQ(button->StateTint(), button->pressedColor);
    // The expected value follows from the button's default pressed colour and changes along with
    // it.
    EXPECT_EQ(grey(), 100) << "the pressed look darkens the image by the pressed colour";
    // Leaving gets a frame of its own, so the button really sees the pointer outside; the return
    // and the release then share one frame and must be handled in the order they were queued.
    e_->PointerMove(100, 100);
    e_->Step();
    e_->PointerMove(kOkX, kRowY);
    e_->PointerUp(kOkX, kRowY);
    e_->Step();
    EXPECT_FALSE(button->IsPressed());
    EXPECT_EQ(grey(), 128);
    EXPECT_EQ(calls(), (std::vector<std::string>{"pressed Ok"}));
}

TEST_F(PointerTest, DisabledHiddenOrNotPressableButtonsGetNothing) {
    auto* ok = Object("Canvas/Ok");
    auto* button = ok->FindComponent<engine::Button>();

    e_->Click(kOffX, kRowY);
    EXPECT_TRUE(calls().empty()) << "not pressable";
    EXPECT_EQ(Object("Canvas/Off")->FindComponent<engine::Button>()->StateTint(),
              Object("Canvas/Off")->FindComponent<engine::Button>()->disabledColor);

    // The flag in the scene, the component and the whole object are switched off in turn, each
    // restored before the next, so a failure points to one of them.
    button->SetEnabled(false);
    e_->Click(kOkX, kRowY);
    EXPECT_TRUE(calls().empty()) << "component disabled";
    button->SetEnabled(true);

    ok->SetActive(false);
    e_->Click(kOkX, kRowY);
    EXPECT_TRUE(calls().empty()) << "object hidden";
    ok->SetActive(true);

    // Disabled between the press and the release: no press.
    e_->PointerDown(kOkX, kRowY);
    e_->Step();
    // The button accepted the down, so pressable has to be looked at again on release.
    button->pressable = false;
    e_->PointerUp(kOkX, kRowY);
    e_->Step();
    EXPECT_TRUE(calls().empty()) << "disabled while held";
    button->pressable = true;

    // The press cancelled above must leave nothing behind: an ordinary click works again and
    // counts once.
    e_->Click(kOkX, kRowY);
    EXPECT_EQ(calls(), (std::vector<std::string>{"pressed Ok"}));
}

TEST_F(PointerTest, AnOpenPopupBlocksWhatLiesUnderIt) {
    Object("Canvas/Popup")->SetActive(true);
    // This point lies under the open popup but outside its "Yes" button, which covers y 190 to
    // 290, so only the blocker can stop the click.
    e_->Click(kOkX, kRowY);
    e_->Click(100, 100);
    EXPECT_TRUE(calls().empty());
    // The blocker is not reported as a control itself; it just hides those beneath.
    EXPECT_EQ(ui().ControlAt({kOkX, kRowY}), nullptr);
    // The popup's own button works.
    e_->Click(960, 240);
    EXPECT_EQ(calls(), (std::vector<std::string>{"pressed Yes"}));
    Object("Canvas/Popup")->SetActive(false);
    e_->Click(kOkX, kRowY);
    EXPECT_EQ(calls(), (std::vector<std::string>{"pressed Yes", "pressed Ok"}));
}

TEST_F(PointerTest, TheSliderReportsPressDragAndRelease) {
    auto* slider = Object("Canvas/Seek")->FindComponent<engine::Slider>();
    // The track runs from x 460 to 1460 at y 840.
    e_->PointerDown(710, 840);
    e_->Step();
    // (710 - 460) / 1000 = 0.25: the value jumps to where the pointer went down.
    EXPECT_FLOAT_EQ(slider->value(), 0.25f);
    // The value changes before the down event is sent, so a listener to the latter already reads
    // the new value.
    EXPECT_EQ(calls(), (std::vector<std::string>{"changed", "down"}));
    EXPECT_TRUE(slider->IsPressed());

    e_->PointerMove(960, 900);  // off the track vertically still drags
    e_->Step();
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
    // Positions beyond either end clamp to 1 and 0.
    e_->PointerMove(5000, 840);
    e_->Step();
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    e_->PointerMove(-50, 840);
    e_->Step();
    EXPECT_FLOAT_EQ(slider->value(), 0.0f);

    e_->PointerUp(100, 100);  // released away from the slider: still its release
    e_->Step();
    // One "changed" for the down and one for each of the three moves. The release adds only "up";
    // its x of 100 would clamp to 0, which is the value already held.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"changed", "down", "changed", "changed", "changed", "up"}));
    EXPECT_FALSE(slider->IsPressed());

    // Code sets the value quietly and within range.
    calls().clear();
    // SetValue clamps as dragging does but sends no slide event.
    slider->SetValue(1.5f);
    EXPECT_EQ(slider->value(), 1.0f);
    slider->SetValue(-1.0f);
    EXPECT_EQ(slider->value(), 0.0f);
    EXPECT_TRUE(calls().empty());
}

TEST_F(PointerTest, TouchesAreTrackedPerFinger) {
    auto& input = e_->engine().Require<engine::Input>();
    // The last field tells the fingers apart. Both are down at once and lift in the opposite
    // order, so the presses come in the order of release, and the second down must not replace the
    // first.
    input.QueuePointer({engine::PointerPhase::Down, kOkX, kRowY, 1});
    input.QueuePointer({engine::PointerPhase::Down, kUnderX, kRowY, 2});
    e_->Step();
    input.QueuePointer({engine::PointerPhase::Up, kUnderX, kRowY, 2});
    input.QueuePointer({engine::PointerPhase::Up, kOkX, kRowY, 1});
    e_->Step();
    EXPECT_EQ(calls(), (std::vector<std::string>{"pressed Under", "pressed Ok"}));
}

TEST_F(PointerTest, TheLayoutScalesWithTheScreen) {
    struct Case {
        int w, h;
        engine::Rect ok;
    };
    // The scale is the smaller of width / 1920 and height / 1080. For 1080x1920 it is 0.5625, so
    // the button measures 112.5 by 56.25 and its left edge is 540 - 56.25 = 483.75. The fractions
    // are exact in binary, so comparing for equality works.
    const Case cases[] = {
        {1920, 1080, {860, 490, 200, 100}},
        {960, 540, {430, 245, 100, 50}},
        // Longer than the design: the scale follows the height, the width gains room.
        {2340, 1080, {1070, 490, 200, 100}},
        // Taller: the scale follows the width.
        {1080, 1920, {483.75f, 931.875f, 112.5f, 56.25f}},
    };
    for (const Case& c : cases) {
        e_->SetScreen(c.w, c.h);
        e_->Step();
        EXPECT_EQ(ui().ScreenRect(*Object("Canvas/Ok")), c.ok) << c.w << "x" << c.h;
    }
    e_->SetScreen(2340, 1080);
    e_->Step();
    // The new centre. "Ok" now spans x 1070 to 1270, so the old centre at 960 would miss it: hit
    // testing must follow the new layout.
    e_->Click(1170, 540);
    EXPECT_EQ(calls(), (std::vector<std::string>{"pressed Ok"}));
}

TEST_F(PointerTest, AnchorsPivotsAndParentScalesPlaceRectangles) {
    auto* canvas = Object("Canvas");
    auto* corner = canvas->AddChild(std::make_unique<engine::SceneObject>("Corner"));
    auto* rt = corner->AddComponent<engine::LayoutBox>();
    // Anchors and pivot at (1, 1) mean the top right corner, as y runs up here. Moved in by 10
    // each way, the left edge is 1920 - 10 - 100 = 1810 and the top is 10.
    rt->anchorMin = rt->anchorMax = rt->pivot = {1, 1};
    rt->size = {100, 50};
    corner->SetLocalPosition({-10, -10, 0});
    EXPECT_EQ(ui().ScreenRect(*corner), (engine::Rect{1810, 10, 100, 50}));

    // Stretched along the bottom edge with a margin on each side.
    auto* strip = canvas->AddChild(std::make_unique<engine::SceneObject>("Strip"));
    auto* st = strip->AddComponent<engine::LayoutBox>();
    st->anchorMin = {0, 0};
    st->anchorMax = {1, 0};
    st->pivot = {0.5f, 0};
    // Along a stretched axis the size is added to the span between the anchors: 1920 - 40 = 1880,
    // leaving 20 on each side. The other axis has equal anchors, so 80 is the plain height.
    st->size = {-40, 80};
    EXPECT_EQ(ui().ScreenRect(*strip), (engine::Rect{20, 1000, 1880, 80}));

    // A parent's scale shrinks its children around its pivot.
    auto* ok = Object("Canvas/Ok");
    auto* group = Object("Canvas/Popup");
    group->SetActive(true);
    group->SetLocalScale({0.5f, 0.5f, 1});
    // The scale halves the offset as well as the size: the centre moves from 300 to 150 above the
    // middle, y 390, and the 100x50 box starts at (910, 365).
    EXPECT_EQ(ui().ScreenRect(*Object("Canvas/Popup/Yes")), (engine::Rect{910, 365, 100, 50}));
    EXPECT_TRUE(ui().ScreenRect(*ok).has_value());
}

TEST_F(PointerTest, ACanvasInsideACanvasIsLaidOutOnItsOwn) {
    auto* inner = Object("Canvas")->AddChild(std::make_unique<engine::SceneObject>("Inner"));
    // This offset must have no effect, since the object becomes the root of its own canvas on the
    // next line.
    inner->SetLocalPosition({500, 500, 0});
    auto* canvas = inner->AddComponent<engine::Canvas>();
    canvas->sortOrder = 1;
    auto* child = inner->AddChild(std::make_unique<engine::SceneObject>("Child"));
    child->AddComponent<engine::LayoutBox>()->size = {100, 100};
    // Centred on the screen, not moved by the outer layout.
    EXPECT_EQ(ui().ScreenRect(*child), (engine::Rect{910, 490, 100, 100}));
}

}  // namespace

namespace {

// A kept object's canvas draws over and takes the pointer before the open
// scene's canvases, also those of a higher sort order.
TEST_F(PointerTest, AKeptCanvasIsAboveTheScenesWhateverTheSortOrders) {
    // The sort orders are set against the expected result, so only being kept can put the overlay
    // on top.
    Object("Canvas")->FindComponent<engine::Canvas>()->sortOrder = 50;
    auto* kept = e_->scenes().CreateObject("Overlay");
    kept->AddComponent<engine::Canvas>()->sortOrder = -5;
    auto* cover = kept->AddChild(std::make_unique<engine::SceneObject>("Cover"));
    cover->AddComponent<engine::LayoutBox>()->size = {400, 200};
    cover->AddComponent<engine::Image>()->color = engine::Color{1, 0, 0, 1};
    cover->AddComponent<engine::Button>();
    e_->scenes().KeepAcrossLoads(kept);
    e_->Step();
    // The cover is centred and larger than "Ok", so both share this point; the pointer and the
    // drawn pixel below must agree on which is in front.
    EXPECT_EQ(ui().ControlAt({kOkX, kRowY}), cover->FindComponent<engine::Button>());
    const auto frame = e_->engine().Require<engine::Renderer>().CaptureFrame().value();
    EXPECT_EQ(frame.At(int(kOkX), int(kRowY)), (engine::Pixel{255, 0, 0, 255}));
}

// A button that offers a hold: a press held for its time runs the long
// press once, while still down, and its release clicks nothing; a shorter
// press is a click.
TEST_F(PointerTest, AHeldPressRunsTheLongPressOnceInsteadOfTheClick) {
    auto* ok = Object("Canvas/Ok")->FindComponent<engine::Button>();
    ok->longPressSeconds = 2;
    int longPresses = 0;
    ok->onLongPress.AddListener([&] { ++longPresses; });
    struct Case {
        double heldFor;
        int longPresses;
        std::vector<std::string> calls;
    };
    // 1.9 stays just short of the two seconds, 2.0 already counts as held, and 5.0 shows that
    // going past the time twice over does not run it again.
    const Case cases[] = {
        {0.1, 0, {"pressed Ok"}},
        {1.9, 0, {"pressed Ok"}},
        {2.0, 1, {}},
        {5.0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heldFor);
        calls().clear();
        longPresses = 0;
        e_->PointerDown(kOkX, kRowY);
        e_->Step();
        e_->AdvanceTime(c.heldFor);
        // Checked before the up is queued: the long press must fire from time passing alone, not
        // from the release.
        EXPECT_EQ(longPresses, c.longPresses) << "while still held";
        e_->PointerUp(kOkX, kRowY);
        e_->Step(2);
        EXPECT_EQ(longPresses, c.longPresses);
        EXPECT_EQ(calls(), c.calls);
    }
    // A held press that the button loses (it is hidden) starts afresh: the
    // next tap is a click.
    longPresses = 0;
    calls().clear();
    e_->PointerDown(kOkX, kRowY);
    e_->Step();
    e_->AdvanceTime(2.5);
    // The long press has already run by now. Hiding the button must also clear the memory of that,
    // or the click after it is shown again would be swallowed like the release of a hold.
    Object("Canvas/Ok")->SetActive(false);
    e_->Step();
    Object("Canvas/Ok")->SetActive(true);
    e_->PointerUp(kOkX, kRowY);
    e_->Step();
    e_->Click(kOkX, kRowY);
    e_->Step();
    // The one counted here is the hold before hiding; neither the late release nor the click adds
    // another.
    EXPECT_EQ(longPresses, 1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"pressed Ok"}));
    // Without a time set, a hold is a click.
    ok->longPressSeconds = 0;
    calls().clear();
    e_->PointerDown(kOkX, kRowY);
    e_->Step();
    e_->AdvanceTime(3);
    e_->PointerUp(kOkX, kRowY);
    e_->Step();
    // The counter was not reset, so it still shows the earlier long press and none for this hold.
    EXPECT_EQ(longPresses, 1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"pressed Ok"}));
}

}  // namespace
