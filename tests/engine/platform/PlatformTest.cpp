// Device and system calls as components see them, frame by frame.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/platform/Input.h"
#include "engine/platform/Key.h"
#include "engine/platform/NativeDialog.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"

namespace engine::test {
namespace {

// Runs a headless engine with input, screen and system services and checks what code sees through
// the engine's accessors after the test acts on those services. The constructor registers the
// services before a test body creates objects or runs frames, and keeps the returned pointers so
// that tests can queue input, resize the screen or read counts directly. Log output goes to a
// memory sink that tests search. Key names, locale detection and dialog routing are tested without
// the engine.
class PlatformTest : public ::testing::Test {
  protected:
    PlatformTest() : engine_(EngineConfig{}) {
        sink_ = std::make_shared<MemoryLogSink>();
        engine_.log().AddSink(sink_);
        input_ = engine_.AddService(std::make_unique<Input>());
        screen_ = engine_.AddService(std::make_unique<Screen>(1920, 1080));
        system_ = engine_.AddService(std::make_unique<System>(UrlOpening::RecordOnly));
    }

    Engine engine_;
    std::shared_ptr<MemoryLogSink> sink_;
    Input* input_ = nullptr;
    Screen* screen_ = nullptr;
    System* system_ = nullptr;
};

// What one component saw in each of its updates.
class Watcher : public Component {
  public:
    std::vector<std::string> seen;

  protected:
    // Adds one entry per update, an empty string when nothing happened, so an index in `seen` is a
    // frame. The order of the checks fixes the order of the words, whatever order the events were
    // queued in.
    void Update() override {
        std::string s;
        if (input().GetKeyDown(Key::Escape))
            s += "back ";
        if (input().GetKeyDown(Key::M))
            s += "m ";
        if (input().GetMouseButtonDown(0))
            s += "down ";
        if (input().GetMouseButtonUp(0))
            s += "up ";
        seen.push_back(s);
    }
};

TEST_F(PlatformTest, KeysAndTheMouseReleaseHoldForTheirFrameOnly) {
    auto* w = engine_.scenes().CreateObject("W")->AddComponent<Watcher>();
    // A frame before any input gives the leading empty entry; the frames that follow each press
    // and release without new input show that the flags are cleared again.
    engine_.RunFrame();
    input_->QueueKeyDown(Key::Escape);
    input_->QueueKeyDown(KeyForLetter('m'));
    input_->QueuePointer({PointerPhase::Down, 10, 20});
    engine_.RunFrame();
    engine_.RunFrame();
    input_->QueuePointer({PointerPhase::Up, 12, 22});
    engine_.RunFrame();
    engine_.RunFrame();
    EXPECT_EQ(w->seen, (std::vector<std::string>{"", "back m down ", "", "up ", ""}));
    // The position outlasts the event: one more frame has run since the release at 12, 22.
    EXPECT_EQ(input_->mousePosition(), (Vec2{12, 22}));
    EXPECT_EQ(KeyForLetter('Z'), Key::Z);
    EXPECT_EQ(KeyForLetter('1'), Key::Unknown);
}

TEST(KeyNamesTest, ScriptsNameKeysInAnyCaseAndTheNamesReadBack) {
    // Escape and Return each have two accepted names. Letters count only singly, so "AB" gives no
    // key, as do the empty string and a digit.
    const std::pair<const char*, std::optional<Key>> cases[] = {
        {"Escape", Key::Escape}, {"back", Key::Escape}, {"RETURN", Key::Return},
        {"enter", Key::Return},  {"Space", Key::Space}, {"a", Key::A},
        {"Z", Key::Z},           {"", std::nullopt},    {"AB", std::nullopt},
        {"1", std::nullopt},     {"Tab", std::nullopt},
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(KeyNamed(name), key) << name;
    for (Key k : {Key::Escape, Key::Return, Key::Space, Key::A, Key::M, Key::Z})
        EXPECT_EQ(KeyNamed(KeyName(k)), k) << KeyName(k);
}

TEST_F(PlatformTest, OrientationFollowsTheScreensShape) {
    EXPECT_EQ(screen().orientation(), ScreenOrientation::LandscapeLeft);
    // Resized through the service pointer and read back through screen(), so both must reach the
    // same object.
    screen_->SetSize(1080, 1920);
    EXPECT_EQ(screen().width(), 1080);
    EXPECT_EQ(screen().height(), 1920);
    EXPECT_EQ(screen().orientation(), ScreenOrientation::Portrait);
    EXPECT_EQ(screen().sleepTimeout(), SleepTimeout::SystemSetting);
    screen().SetSleepTimeout(SleepTimeout::NeverSleep);
    EXPECT_EQ(screen().sleepTimeout(), SleepTimeout::NeverSleep);
}

TEST_F(PlatformTest, HeadlessUrlsAreRecordedAndLogged) {
    system().OpenURL("market://details?id=app");
    EXPECT_EQ(system_->OpenedUrls(), (std::vector<std::string>{"market://details?id=app"}));
    EXPECT_TRUE(sink_->Contains("Open URL: market://details?id=app"));
}

TEST_F(PlatformTest, AMemoryCollectionIsCountedAndTrimsCaches) {
    int trims = 0;
    // The hook runs once per collection, so two calls must leave both counters at 2.
    system_->AddTrimHook([&] { ++trims; });
    system().CollectMemory();
    system().CollectMemory();
    EXPECT_EQ(system_->CollectCount(), 2);
    EXPECT_EQ(trims, 2);
}

TEST_F(PlatformTest, QuitEndsTheRunAfterTheCurrentFrame) {
    struct Quitter : Component {
        int updates = 0;
        void Update() override {
            // Quit is asked for during the third update; that frame still counts, so frameCount
            // ends at 3 and no fourth update follows.
            if (++updates == 3)
                system().Quit();
        }
    };
    auto* q = engine_.scenes().CreateObject("Q")->AddComponent<Quitter>();
    engine_.Run(100);
    EXPECT_EQ(q->updates, 3);
    EXPECT_EQ(engine_.time().frameCount, 3u);
    EXPECT_EQ(system_->QuitCount(), 1);
}

TEST_F(PlatformTest, EndingTheProcessGoesNoFurther) {
    int code = -1;
    // Replaces the real exit, which would end the test run. As this handler returns, ExitProcess
    // itself has to throw to keep the caller from continuing, and `after` stays false.
    system_->SetProcessExit([&](int c) { code = c; });
    bool after = false;
    EXPECT_ANY_THROW({
        system().ExitProcess(3);
        after = true;
    });
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(after);
    EXPECT_TRUE(sink_->Contains("Ending the process"));
}

TEST(NativeDialogTest, TheLocaleThatTheEnvironmentNamesDecidesUtf8) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        bool utf8;
    };
    // The first value that is neither null nor empty decides, in the order lcAll, lcCtype, lang:
    // "C" in lcAll gives false despite a UTF-8 lang, while two empty strings fall through to
    // "en_US.UTF-8". Both spellings, "UTF-8" and "utf8", count.
    const Case cases[] = {
        {nullptr, nullptr, "C.UTF-8", true}, {nullptr, nullptr, "ko_KR.utf8", true},
        {"", "", "en_US.UTF-8", true},       {"C", nullptr, "en_US.UTF-8", false},
        {nullptr, "ko_KR.UTF-8", "C", true}, {nullptr, nullptr, "POSIX", false},
        {nullptr, nullptr, nullptr, false},  {nullptr, nullptr, "ko_KR.eucKR", false},
    };
    for (const Case& c : cases) {
        // Null names are printed as "-", because streaming a null char pointer is undefined.
        EXPECT_EQ(LocaleIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

// In a window a prompt that the engine draws goes to the drawn dialogs at
// once; only a system dialog waits for the message box.
TEST(NativeDialogTest, ADrawnDialogInAWindowIsNeverAMessageBox) {
    struct Recorder : DialogPresenter {
        std::vector<std::string> titles;
        void Present(const NativeDialog& d) override { titles.push_back(d.title()); }
    };
    auto recorder = std::make_unique<Recorder>();
    // Taken before the move, since the unique_ptr is empty afterwards; the pointer is used only
    // while `window` is alive.
    Recorder* drawn = recorder.get();
    MessageBoxDialogs window(nullptr, std::move(recorder));
    NativeDialog prompt;
    prompt.SetTitle("저장공간").SetLook(DialogLook::Drawn);
    window.Present(prompt);
    EXPECT_EQ(drawn->titles, std::vector<std::string>{"저장공간"});
    // No look is set here, so this also checks that the default is not the drawn one: the recorder
    // still holds just the first title.
    NativeDialog system;
    system.SetTitle("종료");
    window.Present(system);
    EXPECT_EQ(drawn->titles.size(), 1u) << "a system dialog is the message box's";
}

}  // namespace
}  // namespace engine::test
