// Scripts performed on a whole headless run, as the app binary runs them:
// each step kind on a small scene of buttons and a slider, and the exit
// code and message of each way a step fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/Input.h"
#include "engine/platform/System.h"
#include "engine/runtime/Runtime.h"
#include "engine/script/ScriptRunner.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "tests/harness/ErrorText.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// What reached the probes, in order. It is global so that the tests can read it after Run has
// destroyed the Runtime. SetUp clears it; a test that compares it again after a further Run clears
// it itself.
std::vector<std::string> g_calls;

// Stands in for a screen's controller: records what reaches it, and on
// request shows an object, quits, ends the process or moves on to a scene.
class Probe : public Component {
  public:
    // For the three "After" times a negative value means never. Update sets each back to -1 when
    // it fires, so each one acts once per probe.
    float showAfter = -1;  // seconds; shows `show` and logs `say`
    std::string say = "shown";
    Ref<SceneObject> show;
    float quitAfter = -1;
    float exitAfter = -1;
    // Used both by the timed end (exitAfter) and by the "End" button through EndProcess; 0 unless
    // the scene sets it.
    int exitCode = 0;
    std::string next;   // a scene loaded at start
    double holdOk = 0;  // the long press of "Canvas/Ok", in seconds
    // Quits when the input reaches it: "key" (any key), "down", "changed"
    // or "up" (of the slider).
    std::string quitOn;

    // The argument is the object named in the button's binding. A binding that resolves to nothing
    // is recorded as "?" instead of dereferencing null.
    void Pressed(SceneObject* o) { g_calls.push_back("pressed " + (o ? o->name() : "?")); }
    void Down() {
        g_calls.push_back("down");
        QuitOn("down");
    }
    void Up() {
        g_calls.push_back("up");
        QuitOn("up");
    }
    // A move of the slider just raises a flag, and Update turns it into at most one "changed"
    // entry per frame. The entries therefore count frames with a change, not events. Quitting is
    // not put off in this way: it happens within the callback.
    void Changed() {
        changed_ = true;
        QuitOn("changed");
    }
    // quitOn is empty by default and matches none of the words passed in, so scenes that do not
    // set it never quit here.
    void QuitOn(const std::string& what) {
        if (quitOn == what)
            system().Quit();
    }
    void Quit() { system().Quit(); }
    void EndProcess() { system().ExitProcess(exitCode); }

    // The names given here are the ones the scene JSON uses: fields in the probe text handed to
    // PanelScene, operations in Binding. Renaming one means changing those strings too, which the
    // compiler does not check.
    static void Reflect(TypeBuilder<Probe>& b) {
        b.Field("showAfter", &Probe::showAfter)
            .Field("say", &Probe::say)
            .Field("show", &Probe::show)
            .Field("quitAfter", &Probe::quitAfter)
            .Field("exitAfter", &Probe::exitAfter)
            .Field("exitCode", &Probe::exitCode)
            .Field("next", &Probe::next)
            .Field("holdOk", &Probe::holdOk)
            .Field("quitOn", &Probe::quitOn)
            .Operation("Pressed", &Probe::Pressed)
            .Operation("Down", &Probe::Down)
            .Operation("Up", &Probe::Up)
            .Operation("Changed", &Probe::Changed)
            .Operation("Quit", &Probe::Quit)
            .Operation("EndProcess", &Probe::EndProcess);
    }

  protected:
    void Start() override {
        // Set by the "Held" scene. The listener is added in code and writes to g_calls directly,
        // so a long press can be told from the "pressed Ok" of a click.
        if (holdOk > 0) {
            auto* ok =
                Engine::Current().scenes().Find("Canvas/Ok")->FindComponent<engine::Button>();
            ok->longPressSeconds = holdOk;
            ok->onLongPress.AddListener([] { g_calls.push_back("long pressed Ok"); });
        }
        // Asking for the next scene already in Start makes "Hop" give way at once, which is what
        // ASceneThatMovesOnByItselfStillCountsAsLoaded needs.
        if (!next.empty())
            Engine::Current().scenes().LoadScene(next);
    }
    void Update() override {
        // Writes down the changes gathered since the last Update as one entry, then lowers the
        // flag so that a frame without a move adds nothing.
        if (changed_) {
            g_calls.push_back("changed");
            changed_ = false;
        }
        // Keys outside this list go unrecorded, so a test that presses another key has to add it
        // here. "Back" in a script shows up as Escape.
        for (Key k : {Key::Escape, Key::Return, Key::Space, Key::M}) {
            if (input().GetKeyDown(k)) {
                g_calls.push_back("key " + KeyName(k));
                QuitOn("key");
            }
        }
        // Engine time, not wall time: the delays in the scene files and the timeouts in the
        // scripts are measured on the same clock.
        const double t = CurrentTime().time;
        if (showAfter >= 0 && t >= showAfter) {
            // Switched off before acting, so the object is shown and the text logged a single time
            // even though the condition stays true in later frames.
            showAfter = -1;
            if (show)
                show->SetActive(true);
            Log::Current().Info(say);
        }
        if (quitAfter >= 0 && t >= quitAfter) {
            quitAfter = -1;
            system().Quit();
        }
        if (exitAfter >= 0 && t >= exitAfter) {
            exitAfter = -1;
            system().ExitProcess(exitCode);
        }
    }

  private:
    bool changed_ = false;
};

// Builds the JSON for an event with one listener, an operation of the scene's "Probe" object.
// Binding("Down") names the operation alone; Binding("Pressed", "Canvas/Ok") adds an argument that
// points to the object at that path. An empty argument leaves the key out. The names are inserted
// without escaping, so they must not contain quotes.
std::string Binding(const std::string& operation, const std::string& argument = "") {
    return R"([{"target": "Probe", "component": "Probe", "operation": ")" + operation + "\"" +
           (argument.empty() ? "" : R"(, "argument": {"object": ")" + argument + "\"}") + "}]";
}

// Builds a 200 by 100 button whose click reports the object at `path`. The path has to match the
// place where the caller puts the button, or the wrong object or none is reported. x and y count
// from the canvas centre: on a 1920 by 1080 screen, x = 1200 and y = 0 is the point (960 + 1200,
// 540) = (2160, 540). `children` is raw JSON, empty for none.
std::string Button(const std::string& name, const std::string& path, int x, int y,
                   bool pressable = true, const std::string& children = "") {
    return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(x) + ", " +
           std::to_string(y) + R"(, 0], "components": [
        {"type": "LayoutBox", "size": [200, 100]},
        {"type": "Image", "color": "#808080"},
        {"type": "Button", "pressable": )" +
           (pressable ? "true" : "false") + R"(, "onClick": )" + Binding("Pressed", path) +
           "}], \"children\": [" + children + "]}";
}

// A button that runs a probe operation without an argument.
std::string ButtonTo(const std::string& name, const std::string& operation, int x, int y) {
    // The operation must be one that Probe::Reflect registers and that takes no argument, because
    // the binding is written without one.
    return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(x) + ", " +
           std::to_string(y) + R"(, 0], "components": [
        {"type": "LayoutBox", "size": [200, 100]}, {"type": "Image"},
        {"type": "Button", "onClick": )" +
           Binding(operation) + "}]}";
}

// A 1920x1080 canvas: buttons in a row at the centre line (one with a
// label, one not pressable, one off the screen), a text that is no
// control, a slider, a popup that blocks the screen, an object shown
// later, buttons that quit the app and end the process; beside the canvas
// a button that is on no canvas.
std::string PanelScene(bool popupShown, const std::string& probe = "") {
    // A child of "Ok" with text but no control, so that a tap aimed at the label can be shown to
    // reach the button beneath it.
    const std::string label =
        R"({"name": "Label", "components": [{"type": "Text", "text": "OK"}]})";
    // `probe` is raw JSON for further probe fields, added after "show" with the comma supplied
    // here, so callers pass it without a leading one. Positive y is up: the slider at y = -300
    // sits at screen height 540 + 300 = 840, the point named in the covered drag's message. With
    // popupShown the blocker covers the whole canvas, its own button "Yes" excepted.
    return R"({"objects": [
  {"name": "Probe", "components": [{"type": "Probe", "show": "Canvas/Later")" +
           (probe.empty() ? "" : ", " + probe) + R"(}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    )" + Button("Ok", "Canvas/Ok", 0, 0, true, label) +
           ",\n" + Button("Off", "Canvas/Off", 300, 0, false) + ",\n" +
           Button("Far", "Canvas/Far", 1200, 0) + ",\n" + ButtonTo("Quit", "Quit", -300, 300) +
           ",\n" + ButtonTo("End", "EndProcess", 300, 300) + R"(,
    {"name": "Note", "position": [0, 200, 0], "components": [
      {"type": "LayoutBox", "size": [600, 60]}, {"type": "Text", "text": "no control"}]},
    {"name": "Seek", "position": [0, -300, 0], "components": [
      {"type": "LayoutBox", "size": [1000, 40]},
      {"type": "Slider", "value": 0.5, "onPointerDown": )" +
           Binding("Down") + R"(, "onPointerUp": )" + Binding("Up") + R"(, "onSlide": )" +
           Binding("Changed") + R"(}]},
    {"name": "Later", "active": false, "position": [0, 400, 0], "components": [
      {"type": "LayoutBox", "size": [100, 100]}, {"type": "Image"}]},
    {"name": "Popup", "active": )" +
           (popupShown ? "true" : "false") +
           R"(, "components": [{"type": "PointerBlocker"}], "children": [
      )" + Button("Yes", "Canvas/Popup/Yes", 0, 300) +
           R"(]}
  ]},
  )" + Button("Loose", "Loose", 0, 0) +
           R"(
]})";
}

// What a test can see of a finished run. The starting values are ones a good run does not give: -1
// for the slider remains when the scene open at the end has no "Canvas/Seek".
struct RunResult {
    int exitCode = -1;
    std::string log;
    float sliderValue = -1;
    double engineTime = 0;
};

class ScriptRunnerTest : public ::testing::Test {
  protected:
    // Writes the scenes that several tests share, each a variant of PanelScene that differs in the
    // popup or in the probe's fields. Tests with special needs add their own with WriteScene
    // before calling Run.
    void SetUp() override {
        TypeRegistry::Global().Add<Probe>("Probe");
        g_calls.clear();
        root_ = fs::temp_directory_path() /
                ("pomlaro-script-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        // The folders come first: neither the link nor the output streams below create missing
        // parents.
        fs::create_directories(root_ / "assets" / "scenes");
        // The labels' font, from the build's assets.
        fs::create_directory_symlink(POMLARO_ASSETS_DIR "/fonts", root_ / "assets" / "fonts");
        // The order counts, because a scene's place is its build index: "Covered" comes second and
        // is expected in the log as index 1. "Held" is listed here, but its file is written by the
        // one test that uses it.
        std::ofstream(root_ / "assets" / "scenes" / "BuildList.json")
            << R"({"scenes": ["Panel", "Covered", "Other", "Hop", "Quits", "Exits", "Held", "QuitsOnKey", "QuitsOnDown", "QuitsOnSlide", "QuitsOnUp"]})";
        WriteScene("Panel", PanelScene(false, R"("showAfter": 1)"));
        WriteScene("Covered", PanelScene(true));
        WriteScene("Other", PanelScene(false));
        WriteScene("Hop", PanelScene(false, R"("next": "Other")"));
        WriteScene("Quits", PanelScene(false, R"("quitAfter": 1)"));
        // The scene's name and the word the probe waits for differ in one case: "QuitsOnSlide"
        // sets quitOn to "changed". The others are lowercased, so "QuitsOnKey" sets "key".
        for (const char* on : {"Key", "Down", "Slide", "Up"}) {
            std::string what = on == std::string("Slide") ? "changed" : on;
            what[0] = static_cast<char>(std::tolower(what[0]));
            WriteScene(std::string("QuitsOn") + on,
                       PanelScene(false, R"("quitOn": ")" + what + "\""));
        }
        WriteScene("Exits", PanelScene(false, R"("exitAfter": 1, "exitCode": 4)"));
    }
    // remove_all deletes the fonts link itself and does not follow it, so the build's own assets
    // stay.
    void TearDown() override { fs::remove_all(root_); }

    void WriteScene(const std::string& name, const std::string& json) {
        std::ofstream(root_ / "assets" / "scenes" / (name + ".json")) << json;
    }

    // Runs the script's steps from the first scene, as the binary would.
    RunResult Run(const std::string& steps, const std::string& firstScene = "Panel",
                  std::optional<uint64_t> frames = std::nullopt) {
        // Each call starts a new Runtime on the same folders. Without a frame limit the run lasts
        // until the script is done or fails, or the app ends, so a script that waits needs
        // something that comes or a timeout.
        RuntimeOptions o;
        o.display = DisplayMode::Headless;
        o.dataDir = (root_ / "data").string();
        o.assetsRoot = (root_ / "assets").string();
        o.logToStderr = logToStderr_;
        o.reachability = ReachabilityOverride::Offline;
        o.firstScene = firstScene;
        o.frames = frames;
        // The steps are given without the enclosing list. "test.json" is the name the failure
        // lines in the log carry, as in "script test.json: step 2 of 2".
        o.script = ParseScript(R"({"steps": [)" + steps + "]}", "test.json").value();
        o.scriptOut = (root_ / "shots").string();
        RunResult r;
        {
            // The block sets the order: the engine's time and the slider can be read only while
            // the Runtime lives, while the log file is read after it is gone.
            std::unique_ptr<Runtime> started = ValueOrThrow(Runtime::Start(o));
            Runtime& runtime = *started;
            r.exitCode = runtime.Run();
            r.engineTime = runtime.engine().time().time;
            // Looks in the scenes open at the end of the run, which need not be the first scene.
            if (SceneObject* seek = runtime.engine().scenes().Find("Canvas/Seek"))
                r.sliderValue = seek->FindComponent<Slider>()->value();
        }
        std::ifstream in(root_ / "data" / "pomlaro.log");
        r.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return r;
    }

    fs::path root_;
    // Turned on for the tests that end the process, because EXPECT_EXIT compares what the child
    // writes to stderr and not the log file.
    bool logToStderr_ = false;
};

bool Has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

TEST_F(ScriptRunnerTest, ATapPressesAndReleasesAtTheButtonsCentre) {
    // The script never says which button the label belongs to; two equal entries in g_calls show
    // that both taps ended at "Ok".
    const RunResult r = Run(R"({"waitScene": "Panel"}, {"tap": "Canvas/Ok"},
                               {"tap": "Canvas/Ok/Label"})");
    EXPECT_EQ(r.exitCode, 0) << r.log;
    // The label is no control: its press reaches the button under it.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"pressed Ok", "pressed Ok"}));
    EXPECT_TRUE(Has(r.log, "script: step 2 of 3: tap \"Canvas/Ok\"")) << r.log;
    EXPECT_TRUE(Has(r.log, "script: passed: all 3 steps done")) << r.log;
}

// A hold presses where a tap does and releases after its seconds of
// engine time; a button that offers a long press gets it instead of a click.
TEST_F(ScriptRunnerTest, AHoldKeepsThePressDownForItsSeconds) {
    // The button's long press takes 2 seconds. Step 1 holds for 2.5 and gets the long press
    // without a click; step 2 holds for 1 and is an ordinary click.
    WriteScene("Held", PanelScene(false, R"("holdOk": 2)"));
    const RunResult r =
        Run(R"({"hold": "Canvas/Ok", "seconds": 2.5}, {"hold": "Canvas/Ok", "seconds": 1},
                               {"hold": "Canvas/Popup/Yes", "seconds": 1})",
            "Held");
    // The third step fails on purpose: "Yes" lies in the inactive popup. It shows that a hold is
    // refused like a tap, and how a failed hold is worded.
    EXPECT_EQ(r.exitCode, 3) << r.log;
    EXPECT_EQ(g_calls, (std::vector<std::string>{"long pressed Ok", "pressed Ok"}));
    EXPECT_TRUE(Has(r.log, "step 1 of 3: hold \"Canvas/Ok\" for 2.5 s")) << r.log;
    EXPECT_TRUE(Has(r.log, "step 3 of 3 (hold \"Canvas/Popup/Yes\" for 1 s) failed")) << r.log;
    // The two holds that worked take 2.5 + 1 = 3.5 seconds; the refused one need not add any.
    EXPECT_GE(r.engineTime, 3.5);
}

// One case for each thing that can stand between a tap and its target: no such object, an inactive
// parent, an inactive object, no control, a control that is not pressable, no rectangle, a point
// off the screen, and a cover on top.
TEST_F(ScriptRunnerTest, AnObjectAPressCannotReachFailsTheTap) {
    struct Case {
        const char* scene;
        const char* path;
        const char* why;
    };
    // The reasons are compared word for word, points included. The points are in pixels from the
    // corner of the screen, so the centre of the canvas is (960, 540).
    const Case cases[] = {
        {"Panel", "Canvas/Nope",
         "there is no object \"Canvas/Nope\" in the open scenes (\"Panel\", \"Kept\")"},
        {"Panel", "Canvas/Popup/Yes",
         "\"Canvas/Popup/Yes\" is hidden: \"Canvas/Popup\" above it is inactive"},
        {"Panel", "Canvas/Later", "\"Canvas/Later\" is hidden: it is inactive"},
        {"Panel", "Canvas/Note", "\"Canvas/Note\" has no control that takes a press"},
        {"Panel", "Canvas/Off", "\"Canvas/Off\"'s control \"Canvas/Off\" is not pressable"},
        {"Panel", "Loose", "\"Loose\" has no rectangle on the screen"},
        {"Panel", "Canvas/Far", "the point (2160, 540) of \"Canvas/Far\" is off the screen"},
        {"Covered", "Canvas/Ok",
         "the point (960, 540) of \"Canvas/Ok\" is covered by \"Canvas/Popup\", so a press there "
         "would not reach it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        g_calls.clear();
        // The wait of 0 seconds comes first so that the tap is step 2 of 2, which shows that the
        // message counts the steps.
        const RunResult r = Run(std::string(R"({"wait": 0}, {"tap": ")") + c.path + "\"}", c.scene);
        EXPECT_EQ(r.exitCode, ScriptRunner::kStepFailedExitCode);
        EXPECT_TRUE(Has(r.log, std::string("[error] script test.json: step 2 of 2 (tap \"") +
                                   c.path + "\") failed: " + c.why))
            << r.log;
        // front() is evaluated only when the check fails, and then there is an entry to show.
        EXPECT_TRUE(g_calls.empty()) << g_calls.front();
    }
}

TEST_F(ScriptRunnerTest, AKeyIsDownForOneFrame) {
    // The half second at the end gives the probe some 30 further frames. A key that stayed down or
    // was pressed again would leave a third entry in g_calls.
    const RunResult r = Run(R"({"key": "m"}, {"key": "Back"}, {"wait": 0.5})");
    EXPECT_EQ(r.exitCode, 0) << r.log;
    EXPECT_EQ(g_calls, (std::vector<std::string>{"key M", "key Escape"}));
}

TEST_F(ScriptRunnerTest, ADragMovesTheHandleToTheFraction) {
    // The slider starts at 0.5; the press lands on its handle, and the
    // finger moves a step each frame (the value changes in several frames)
    // unless the move takes no time.
    const struct {
        float to;
        const char* seconds;
        // 0 and 1 are exact counts. At 0.5 the handle is already where it should go, so nothing
        // changes; with 0 seconds the whole move falls into one frame.
        size_t changes;  // 2: more than one
    } cases[] = {{0.0f, "", 2}, {0.25f, "", 2}, {0.5f, "", 0}, {1.0f, "", 2}, {0.8f, "0", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        g_calls.clear();
        // std::to_string writes the fraction with six decimals, 0.25 as 0.250000. Without a
        // "seconds" key the step uses its own duration.
        const RunResult r =
            Run(R"({"drag": "Canvas/Seek", "to": )" + std::to_string(c.to) +
                (*c.seconds ? std::string(R"(, "seconds": )") + c.seconds : "") + "}");
        EXPECT_EQ(r.exitCode, 0) << r.log;
        EXPECT_NEAR(r.sliderValue, c.to, 1e-3);
        // Stops the test here if there are fewer than two entries, since front() and back() on an
        // empty vector are undefined.
        ASSERT_GE(g_calls.size(), 2u);
        EXPECT_EQ(g_calls.front(), "down");
        EXPECT_EQ(g_calls.back(), "up");
        // Counts the frames in which the value changed, because the probe merges the changes of
        // one frame into one entry.
        const auto changes =
            static_cast<size_t>(std::count(g_calls.begin(), g_calls.end(), "changed"));
        if (c.changes == 2)
            EXPECT_GT(changes, 1u);
        else
            EXPECT_EQ(changes, c.changes);
    }
    // A drag is checked like a tap before it starts. The point named is the handle's, at 0.5 in
    // the middle of the slider, and the unchanged value shows that no press got through.
    const RunResult covered = Run(R"({"drag": "Canvas/Seek", "to": 0.1})", "Covered");
    EXPECT_EQ(covered.exitCode, ScriptRunner::kStepFailedExitCode);
    EXPECT_TRUE(Has(covered.log,
                    "(drag \"Canvas/Seek\" to 0.1) failed: the point (960, 840) of "
                    "\"Canvas/Seek\" is covered by \"Canvas/Popup\""))
        << covered.log;
    EXPECT_NEAR(covered.sliderValue, 0.5, 1e-6);
    // "Ok" can be pressed but has no slider, so the drag is refused for the missing control and
    // not for being out of reach.
    const RunResult noSlider = Run(R"({"drag": "Canvas/Ok", "to": 0.1})");
    EXPECT_TRUE(Has(noSlider.log, "\"Canvas/Ok\" has no enabled slider")) << noSlider.log;
}

TEST_F(ScriptRunnerTest, WaitsRunOnEngineTime) {
    const RunResult r = Run(R"({"wait": 1.5})");
    EXPECT_EQ(r.exitCode, 0) << r.log;
    // A wait can end only on a frame, so it may run over by one frame of 1/60 second; the tiny
    // extra absorbs rounding.
    EXPECT_NEAR(r.engineTime, 1.5, 1.0 / 60 + 1e-9);
}

TEST_F(ScriptRunnerTest, ASceneThatDoesNotComeInTimeFailsWithExitCodeThree) {
    // The first step is met at once, as "Panel" is the scene the run starts with. The 2 seconds of
    // the second are therefore the whole run, give or take a frame.
    const RunResult r = Run(R"({"waitScene": "Panel"}, {"waitScene": "Nowhere", "timeout": 2})");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Has(r.log,
                    "[error] script test.json: step 2 of 2 (waitScene \"Nowhere\") failed: "
                    "timed out after 2 s: the active scene is \"Panel\""))
        << r.log;
    EXPECT_NEAR(r.engineTime, 2.0, 1.0 / 60 + 1e-9);
}

TEST_F(ScriptRunnerTest, ASceneThatMovesOnByItselfStillCountsAsLoaded) {
    // By the time the first step looks, "Hop" may already have handed over to "Other". The step
    // has to pass because the scene was loaded, not because it is still active.
    const RunResult r = Run(R"({"waitScene": "Hop"}, {"waitScene": "Other"})", "Hop");
    EXPECT_EQ(r.exitCode, 0) << r.log;
    EXPECT_TRUE(Has(r.log, "script: \"Hop\" was loaded and has given way to \"Other\"")) << r.log;
}

TEST_F(ScriptRunnerTest, AScreenshotIsNamedAfterTheSceneAndItsTag) {
    // The same tag in two scenes gives two files, as the scene's name comes first. The same tag
    // twice in one scene would overwrite the first picture, so the second script below has to
    // fail.
    const RunResult r = Run(R"({"screenshot": "start"}, {"loadScene": "Covered"},
                               {"screenshot": "start"})");
    EXPECT_EQ(r.exitCode, 0) << r.log;
    for (const char* name : {"Panel-start.png", "Covered-start.png"}) {
        std::ifstream png(root_ / "shots" / name, std::ios::binary);
        // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the comparison
        // from the second character. The buffer starts as zeros, so a missing file compares
        // unequal instead of reading garbage.
        char magic[8] = {};
        png.read(magic, 8);
        EXPECT_EQ(std::string(magic + 1, 3), "PNG") << name;
    }
    const RunResult twice = Run(R"({"screenshot": "start"}, {"screenshot": "start"})");
    EXPECT_EQ(twice.exitCode, 3);
    EXPECT_TRUE(Has(twice.log, "was already taken by this script")) << twice.log;
}

TEST_F(ScriptRunnerTest, ALoadedSceneHasRunAFrameBeforeTheNextStep) {
    // There is no wait between the two steps. The tap needs the popup's button to be in place, so
    // loadScene must not count as done before the new scene has had its frame.
    const RunResult r = Run(R"({"loadScene": "Covered"}, {"tap": "Canvas/Popup/Yes"})");
    EXPECT_EQ(r.exitCode, 0) << r.log;
    EXPECT_TRUE(Has(r.log, "Loaded scene \"Covered\" (build index 1)")) << r.log;
    EXPECT_EQ(g_calls, (std::vector<std::string>{"pressed Yes"}));

    const RunResult missing = Run(R"({"loadScene": "Missing"})");
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_TRUE(Has(missing.log, "(loadScene \"Missing\") failed: there is no scene \"Missing\""))
        << missing.log;

    // This file exists and is valid JSON, but names a component type that is not registered. It
    // separates a scene that fails to load from one that is not there, which has its own message
    // above.
    WriteScene("Broken", R"({"objects": [{"name": "X", "components": [{"type": "NoSuchType"}]}]})");
    const RunResult broken = Run(R"({"loadScene": "Broken"})");
    EXPECT_EQ(broken.exitCode, 3);
    EXPECT_TRUE(Has(broken.log,
                    "(loadScene \"Broken\") failed: the scene \"Broken\" could not be "
                    "loaded: cannot load scene \"Broken\""))
        << broken.log;
}

TEST_F(ScriptRunnerTest, AValueThatForgesALineDoesNotPassAWaitForIt) {
    // The probe logs a name from outside that carries a break and then a
    // line like one of the app's; the wait is for the app's line.
    WriteScene(
        "Forged",
        PanelScene(
            false,
            R"("showAfter": 1, "say": "list Path \"x\n2027-01-02T09:00:00.000+09:00 [info] download done\"")"));
    // The counterpart to "Forged": here the probe logs the line itself, so the same wait with the
    // same timeout must succeed. Without it, a waitLog that never matched would pass this test.
    WriteScene("Genuine", PanelScene(false, R"("showAfter": 1, "say": "download done")"));
    // The \n in the scene's JSON is a real line break in the probe's text. The wait must time out
    // even though the logged line holds the words "download done" inside the quoted name.
    const RunResult forged = Run(R"({"waitLog": "download done", "timeout": 2})", "Forged");
    EXPECT_EQ(forged.exitCode, 3) << forged.log;
    // The break is expected as a backslash and an n, which keeps the value on the line it belongs
    // to. The \n at the end of this literal is the real end of that line.
    EXPECT_TRUE(
        Has(forged.log,
            "[info] list Path \"x\\n2027-01-02T09:00:00.000+09:00 [info] download done\"\n"))
        << forged.log;
    const RunResult genuine = Run(R"({"waitLog": "download done", "timeout": 2})", "Genuine");
    EXPECT_EQ(genuine.exitCode, 0) << genuine.log;
}

TEST_F(ScriptRunnerTest, WaitsForObjectsAndLogLines) {
    // The probe shows "Canvas/Later" and logs "shown" after a second.
    const RunResult r = Run(R"({"waitActive": "Canvas/Later", "timeout": 3}, {"waitLog": "shown"},
                               {"tap": "Canvas/Ok"}, {"waitInactive": "Canvas/Popup"})");
    EXPECT_EQ(r.exitCode, 0) << r.log;
    // The object appears after 1 second and the log line with it. The tolerance leaves room for
    // the frames of the tap; the last step is met already, because the popup starts inactive.
    EXPECT_NEAR(r.engineTime, 1.0, 0.2);

    // A line once waited for is not found again.
    const RunResult again =
        Run(R"({"waitLog": "shown", "timeout": 3}, {"waitLog": "shown", "timeout": 1})");
    EXPECT_EQ(again.exitCode, 3);
    EXPECT_TRUE(Has(again.log,
                    "step 2 of 2 (waitLog \"shown\") failed: timed out after 1 s: no "
                    "log line contains \"shown\""))
        << again.log;

    // A wait that times out gives the same reason as a tap on a hidden object, naming the inactive
    // parent and not the button asked for.
    const RunResult hidden = Run(R"({"waitActive": "Canvas/Popup/Yes", "timeout": 0.5})");
    EXPECT_TRUE(Has(hidden.log,
                    "timed out after 0.5 s: \"Canvas/Popup/Yes\" is hidden: "
                    "\"Canvas/Popup\" above it is inactive"))
        << hidden.log;
    // The opposite wait: "Ok" is never hidden, so the step runs out of time and says so.
    const RunResult shown = Run(R"({"waitInactive": "Canvas/Ok", "timeout": 0.5})");
    EXPECT_TRUE(Has(shown.log, "timed out after 0.5 s: \"Canvas/Ok\" is still shown")) << shown.log;
}

// "Quits" quits by itself after a second; in "Panel" a tap on "Canvas/Quit"
// quits, and the end then belongs to the step after the tap.
TEST_F(ScriptRunnerTest, TheAppsEndPassesOnlyTheStepThatExpectsIt) {
    // `logged` is a piece of the log; the scene decides how the app ends, the steps decide what
    // the script makes of it.
    struct Case {
        const char* scene;
        const char* steps;
        int exitCode;
        const char* logged;
    };
    // The rule behind the cases: an end belongs to the step that is not yet done. A tap, key or
    // drag that has been delivered is done, so an end it causes falls to the next step, or to
    // none. In "QuitsOnDown" and "QuitsOnSlide" the app quits before the release, so the drag
    // itself fails. "Quits" ends after 1 second: a timeout of 5 sees it, one of 0.5 does not.
    const Case cases[] = {
        {"Quits", R"({"expectEnd": true, "timeout": 5})", 0,
         "script: passed: the app quit, as the last step expects"},
        {"Quits", R"({"expectEnd": true, "timeout": 0.5})", 3,
         "(expectEnd) failed: timed out after 0.5 s: the app is still running"},
        {"Quits", R"({"waitScene": "Nowhere", "timeout": 5})", 3,
         "(waitScene \"Nowhere\") failed: the app quit before the step was done"},
        {"Quits", R"({"expectEnd": true, "exitCode": 4})", 3,
         "failed: the app quit, but the step expects it to end the process with code 4"},
        {"Panel", R"({"tap": "Canvas/Quit"}, {"expectEnd": true})", 0,
         "script: passed: the app quit, as the last step expects"},
        {"Panel", R"({"tap": "Canvas/Quit"})", 0, "script: passed: all 1 steps done"},
        {"Panel", R"({"tap": "Canvas/Quit"}, {"waitScene": "Other"})", 3,
         "step 2 of 2 (waitScene \"Other\") failed: the app quit before the step was done"},
        // A key is delivered once it is down; the end after it is the next step's.
        {"QuitsOnKey", R"({"key": "m"})", 0, "script: passed: all 1 steps done"},
        {"QuitsOnKey", R"({"key": "m"}, {"wait": 1})", 3,
         "step 2 of 2 (wait 1 s) failed: the app quit before the step was done"},
        // A drag is delivered with its release, not with its press or a move.
        {"QuitsOnUp", R"({"drag": "Canvas/Seek", "to": 0.9})", 0,
         "script: passed: all 1 steps done"},
        {"QuitsOnUp", R"({"drag": "Canvas/Seek", "to": 0.9}, {"expectEnd": true})", 0,
         "script: passed: the app quit, as the last step expects"},
        {"QuitsOnSlide", R"({"drag": "Canvas/Seek", "to": 0.9})", 3,
         "step 1 of 1 (drag \"Canvas/Seek\" to 0.9) failed: the app quit before the step was "
         "done"},
        {"QuitsOnDown", R"({"drag": "Canvas/Seek", "to": 0.9})", 3,
         "step 1 of 1 (drag \"Canvas/Seek\" to 0.9) failed: the app quit before the step was "
         "done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        const RunResult r = Run(c.steps, c.scene);
        // 0 for a passed script and 3 for a failed one, whatever the app did.
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(Has(r.log, c.logged)) << r.log;
    }
}

TEST_F(ScriptRunnerTest, AFrameLimitBeforeTheEndFailsTheScript) {
    // Ten frames of 1/60 second are about 0.17 seconds, far short of the 5 the step waits for.
    // Reaching the limit has to count as a failure, or a script cut short would look passed.
    const RunResult r = Run(R"({"wait": 5})", "Panel", 10);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Has(r.log, "(wait 5 s) failed: the run's frame limit (--frames) was reached"))
        << r.log;
}

// The app ending the process ends it with the script's verdict.
TEST_F(ScriptRunnerTest, AnEndedProcessExitsWithTheScriptsVerdict) {
    // The expected texts below are looked for on stderr, where Run would otherwise write nothing.
    // EXPECT_EXIT runs its statement in a child process, so ending the process does not end the
    // tests.
    logToStderr_ = true;
    // The probe in "Exits" ends the process with code 4 after a second.
    EXPECT_EXIT(Run(R"({"expectEnd": true, "exitCode": 4})", "Exits"), ::testing::ExitedWithCode(0),
                "passed: the app ended the process with code 4, as the last step expects");
    // Without an "exitCode" the step expects 0, so the app's code 4 is a mismatch. The process
    // then leaves with 3, the script's code, and not with the app's.
    EXPECT_EXIT(Run(R"({"expectEnd": true})", "Exits"), ::testing::ExitedWithCode(3),
                "failed: the app ended the process with code 4, not the expected 0");
    // A tap whose press ends the process.
    EXPECT_EXIT(Run(R"({"tap": "Canvas/End"}, {"expectEnd": true})"), ::testing::ExitedWithCode(0),
                "passed: the app ended the process with code 0");
    // The text is a regular expression, so the parentheses around the step are escaped. The tap is
    // done once its press is delivered, and the end is charged to the wait after it.
    EXPECT_EXIT(Run(R"({"tap": "Canvas/End"}, {"wait": 1})"), ::testing::ExitedWithCode(3),
                "step 2 of 2 \\(wait 1 s\\) failed: the app ended the process");
    // The app ends after 1 second of a 3 second wait. The step did not expect an end, so the
    // script fails and the message names the app's own code, 4.
    EXPECT_EXIT(Run(R"({"wait": 3})", "Exits"), ::testing::ExitedWithCode(3),
                "\\(wait 3 s\\) failed: the app ended the process \\(code 4\\) before the step "
                "was done");
}

}  // namespace
}  // namespace engine
