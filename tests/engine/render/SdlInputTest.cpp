/*
 * Feeds hand-built SDL events through ApplySdlEvent into a test engine and checks the keys,
 * pointer events, focus calls and quit request that come out. Key and pointer events wait in a
 * queue, so those tests apply their events, call NextFrame once and then read the input. Focus and
 * quit are checked right after Apply, with no frame begun between.
 */
#include <gtest/gtest.h>

#include "engine/platform/Input.h"
#include "engine/render/SdlInput.h"
#include "tests/harness/TestEngine.h"

namespace {

// Records the focus calls in the order they arrive, so a test can check both their values and
// their sequence.
class FocusProbe : public engine::Component {
  public:
    std::vector<bool> seen;

  protected:
    void OnFocusChanged(bool hasFocus) override { seen.push_back(hasFocus); }
};

class SdlInputTest : public ::testing::Test {
  protected:
    engine::Input& input() { return e_.engine().Require<engine::Input>(); }
    void Apply(const SDL_Event& ev) {
        // The pair {2, 2} scales mouse positions, so 100 becomes 200. Finger positions are
        // fractions of the 1920 by 1080 size instead.
        engine::ApplySdlEvent(ev, e_.engine(), &input(), {2, 2}, {1920, 1080});
    }
    // Makes the queued events this frame's input.
    void NextFrame() { input().BeginFrame(); }

    engine::test::TestEngine e_;
};

TEST_F(SdlInputTest, KeysMapToTheAppsKeysWithBackAsEscape) {
    const std::pair<SDL_Keycode, engine::Key> cases[] = {
        {SDLK_ESCAPE, engine::Key::Escape}, {SDLK_AC_BACK, engine::Key::Escape},
        {SDLK_RETURN, engine::Key::Return}, {SDLK_SPACE, engine::Key::Space},
        {SDLK_a, engine::Key::A},           {SDLK_z, engine::Key::Z},
        {SDLK_F1, engine::Key::Unknown},
    };
    for (auto [sdl, key] : cases)
        EXPECT_EQ(engine::KeyForSdl(sdl), key) << sdl;

    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = SDLK_AC_BACK;
    Apply(ev);
    // The event is reused: it is still a key press, now for another key.
    ev.key.keysym.sym = SDLK_m;
    ev.key.repeat = 1;  // held keys repeat: not a new press
    Apply(ev);
    NextFrame();
    EXPECT_TRUE(input().GetKeyDown(engine::Key::Escape));
    EXPECT_FALSE(input().GetKeyDown(engine::Key::M));
}

TEST_F(SdlInputTest, MouseAndFingersBecomePointerEventsInDrawablePixels) {
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 100;
    down.button.y = 50;
    Apply(down);
    SDL_Event drag{};
    drag.type = SDL_MOUSEMOTION;
    drag.motion.state = SDL_BUTTON_LMASK;
    drag.motion.x = 110;
    drag.motion.y = 60;
    Apply(drag);
    SDL_Event hover = drag;
    hover.motion.state = 0;  // moves without a button do not reach the controls
    Apply(hover);
    SDL_Event copy = down;
    copy.button.which = SDL_TOUCH_MOUSEID;  // the mouse copy of a touch
    Apply(copy);
    SDL_Event right = down;
    right.button.button = SDL_BUTTON_RIGHT;
    Apply(right);
    // The finger lands at 0.5 * 1920 = 960 and 0.25 * 1080 = 270. Its id 4 is reported as 5, since
    // the mouse already uses 0.
    SDL_Event finger{};
    finger.type = SDL_FINGERUP;
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    finger.tfinger.fingerId = 4;
    Apply(finger);
    NextFrame();

    const auto& events = input().PointerEvents();
    // Six events went in; the hover, the touch copy and the right button add none.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].phase, engine::PointerPhase::Down);
    EXPECT_EQ(events[0].x, 200.0f);
    EXPECT_EQ(events[0].y, 100.0f);
    EXPECT_EQ(events[0].id, 0);
    EXPECT_EQ(events[1].phase, engine::PointerPhase::Move);
    EXPECT_EQ(events[1].x, 220.0f);
    EXPECT_EQ(events[2].phase, engine::PointerPhase::Up);
    EXPECT_EQ(events[2].x, 960.0f);
    EXPECT_EQ(events[2].y, 270.0f);
    EXPECT_EQ(events[2].id, 5);
    EXPECT_TRUE(input().GetMouseButtonDown(0));
    // The finger's Up counts as a release of button 0, though the mouse made the press.
    EXPECT_TRUE(input().GetMouseButtonUp(0));
}

TEST_F(SdlInputTest, QuitAndFocusReachTheEngine) {
    // The probe must exist before the focus events are applied, or it would miss them.
    auto* probe = e_.scenes().CreateObject("Probe")->AddComponent<FocusProbe>();
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Apply(focus);
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    Apply(focus);
    EXPECT_EQ(probe->seen, (std::vector<bool>{false, true}));
    EXPECT_FALSE(e_.engine().QuitRequested());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Apply(quit);
    EXPECT_TRUE(e_.engine().QuitRequested());
}

}  // namespace
