// A whole run as the app binary does it, with --frames: the exit code says
// whether the engine itself failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Service.h"
#include "engine/net/Reachability.h"
#include "engine/platform/JavaInterop.h"
#include "engine/platform/NativeDialog.h"
#include "engine/platform/Permissions.h"
#include "engine/platform/Screen.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/DrawnDialogs.h"
#include "tests/harness/ErrorText.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

// Update calls counted over one run. It lives outside the components so that tests can read it
// after the Runtime is destroyed; SetUp sets it back to zero.
int g_updates = 0;

// WriteFirstScene puts one of these in the scene it writes, ahead of the component under test, so
// g_updates tells how many frames really reached the scene.
class Counter : public Component {
  protected:
    void Update() override { ++g_updates; }
};

class ThrowsInUpdate : public Component {
  protected:
    void Update() override { throw std::runtime_error("update broke"); }
};

class ThrowsInStart : public Component {
  protected:
    void Start() override { throw std::runtime_error("start broke"); }
};

// Throws after a co_await, so the exception rises when the routine is resumed and not inside
// Start. That is a different way into the engine than the one ThrowsInStart takes.
class ThrowsInRoutine : public Component {
  protected:
    void Start() override { StartRoutine(Run()); }

  private:
    Routine Run() {
        co_await WaitNextFrame{};
        throw std::runtime_error("routine broke");
    }
};

// Nothing is thrown by this component itself: the scene it asks for has no file. The test expects
// the failed load to make the exit code 1 while the first scene keeps updating.
class LoadsMissingScene : public Component {
  protected:
    void Start() override { Engine::Current().scenes().LoadScene("Missing"); }
};

class ThrowingService : public Service {
  public:
    void BeginFrame() override {
        // The count goes up before the comparison, so two frames pass whole and the third
        // BeginFrame throws. AFailureOutsideComponentsEndsTheRunNonZero relies on this when it
        // expects exactly 2 updates.
        if (++frames_ == 3)
            throw std::runtime_error("service broke");
    }

  private:
    int frames_ = 0;
};

// One run of ExitCodeAfterFrames. The label also becomes part of the test's name.
struct RunCase {
    const char* label;
    const char* component;  // besides the counter; empty: none
    int exitCode;
    // A piece of text the log must contain; when empty, the test looks for nothing beyond the line
    // about the loaded scene.
    const char* logged;
};

// Test labels show the case by name, not its bytes.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.label;
}

class RuntimeRunTest : public ::testing::TestWithParam<RunCase> {
  protected:
    // Registers the components under the names the scene files use, then builds a folder with a
    // build list of one scene, "First". The scene file itself is left to each test, because some
    // need a broken one or none.
    void SetUp() override {
        auto& types = TypeRegistry::Global();
        types.Add<Counter>("RunCounter");
        types.Add<ThrowsInUpdate>("ThrowsInUpdate");
        types.Add<ThrowsInStart>("ThrowsInStart");
        types.Add<ThrowsInRoutine>("ThrowsInRoutine");
        types.Add<LoadsMissingScene>("LoadsMissingScene");
        g_updates = 0;
        // Parameterised names hold a slash.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // "ExitCodeAfterFrames/Clean" becomes "ExitCodeAfterFrames_Clean". With the slash kept,
        // the root would be a folder inside another one, and TearDown would leave the outer one
        // behind.
        std::replace(name.begin(), name.end(), '/', '_');
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders. Leftovers of an earlier process with the same id are removed next.
        root_ =
            fs::temp_directory_path() / ("runtime-run-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root_);
        fs::create_directories(root_ / "assets" / "scenes");
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before a Runtime reads it.
        std::ofstream(root_ / "assets" / "scenes" / "BuildList.json") << R"({"scenes": ["First"]})";
    }
    void TearDown() override { fs::remove_all(root_); }

    // An empty name gives a scene with the counter alone. Any other name must be one that SetUp
    // registered, since it goes into the JSON as the component's type.
    void WriteFirstScene(const std::string& component) {
        std::string components = R"({"type": "RunCounter"})";
        if (!component.empty())
            components += R"(, {"type": ")" + component + R"("})";
        std::ofstream(root_ / "assets" / "scenes" / "First.json")
            << R"({"objects": [{"name": "Root", "components": [)" << components << "]}]}";
    }

    // Keeps a run inside root_ and independent of the machine: no window, no network, no output on
    // stderr. The frame count is what makes Run return in these tests, as no script or quit ends
    // it.
    RuntimeOptions Options(uint64_t frames) {
        RuntimeOptions o;
        o.display = DisplayMode::Headless;
        o.dataDir = (root_ / "data").string();
        o.assetsRoot = (root_ / "assets").string();
        o.frames = frames;
        o.logToStderr = false;
        o.reachability = ReachabilityOverride::Offline;
        return o;
    }

    // Reads the whole file at once; a log that does not exist gives an empty string, so a search
    // in it fails the test instead of crashing it.
    std::string LogText() {
        std::ifstream in(root_ / "data" / "pomlaro.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path root_;
};

TEST_P(RuntimeRunTest, ExitCodeAfterFrames) {
    const RunCase& c = GetParam();
    WriteFirstScene(c.component);
    // No case expects -1, so a code that was never assigned cannot pass for a result.
    int code = -1;
    {
        std::unique_ptr<Runtime> started = ValueOrThrow(Runtime::Start(Options(10)));
        Runtime& runtime = *started;
        code = runtime.Run();
    }
    EXPECT_EQ(code, c.exitCode);
    // The run went on to the end: a failing component stops only itself.
    EXPECT_EQ(g_updates, 10);
    const std::string log = LogText();
    EXPECT_NE(log.find("Loaded scene \"First\" (build index 0)"), std::string::npos) << log;
    if (*c.logged) {
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

// The lambda names each instance by its label. GoogleTest wants such names unique and made of
// letters, digits and underscores, so a new label must not hold spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeRunTest,
    ::testing::Values(RunCase{"Clean", "", 0, ""},
                      RunCase{"UpdateThrows", "ThrowsInUpdate", 1,
                              "exception in ThrowsInUpdate.Update: update broke"},
                      RunCase{"StartThrows", "ThrowsInStart", 1,
                              "exception in ThrowsInStart.Start: start broke"},
                      RunCase{"RoutineThrows", "ThrowsInRoutine", 1, "routine broke"},
                      RunCase{"LaterLoadFails", "LoadsMissingScene", 1, "Missing.json"}),
    [](const auto& info) { return std::string(info.param.label); });

// TEST_F works on this parameterised fixture as long as the body does not call GetParam. No
// First.json is written here, because the runtimes are started but never run.
TEST_F(RuntimeRunTest, CommandLineFlagsReachTheServices) {
    struct Case {
        std::vector<std::string> args;
        NetworkReachability reachability;
        int width;
        int height;
    };
    const Case cases[] = {
        {{"--headless", "--offline", "--screen", "800x1280"},
         NetworkReachability::NotReachable,
         800,
         1280},
        {{"--headless", "--online"}, NetworkReachability::ReachableViaLocalAreaNetwork, 1920, 1080},
    };
    for (const Case& c : cases) {
        // Options has already set the network to Offline, so the "--online" case also shows that a
        // parsed flag replaces a value set earlier. That case gives no --screen and therefore pins
        // the default size, 1920 by 1080.
        RuntimeOptions options = Options(1);
        std::vector<std::string> rest;
        ASSERT_EQ(TextOf(ParseEngineFlags(c.args, options, rest)), "");
        EXPECT_TRUE(rest.empty());
        std::unique_ptr<Runtime> started = ValueOrThrow(Runtime::Start(options));
        Runtime& runtime = *started;
        EXPECT_EQ(runtime.engine().Require<Reachability>().Status(), c.reachability) << c.args[1];
        EXPECT_EQ(runtime.engine().Require<Screen>().width(), c.width);
        EXPECT_EQ(runtime.engine().Require<Screen>().height(), c.height);
        EXPECT_EQ(runtime.engine().clock().Mode(), ClockMode::Virtual);
    }
}

TEST_F(RuntimeRunTest, AHeadlessRunGetsTheDesktopPermissionsDrawnDialogsAndNoJava) {
    RuntimeOptions options = Options(1);
    std::vector<std::string> rest;
    ASSERT_EQ(TextOf(ParseEngineFlags({"--permission-answers", "grant"}, options, rest)), "");
    std::unique_ptr<Runtime> started = ValueOrThrow(Runtime::Start(options));
    Runtime& runtime = *started;
    Engine& e = runtime.engine();
    // The cast is on a pointer, so another kind of bridge gives null and a readable failure; a
    // cast to a reference would throw.
    auto* bridge = dynamic_cast<DesktopPermissionBridge*>(&e.Require<PermissionBridge>());
    ASSERT_NE(bridge, nullptr);
    EXPECT_NE(dynamic_cast<DrawnDialogs*>(&e.Require<DialogPresenter>()), nullptr);
    const Result<JavaObject> activity = e.Require<JavaInterop>().CurrentActivity();
    ASSERT_FALSE(activity);
    EXPECT_EQ(activity.error().kind, ErrorKind::Unsupported);

    // Asked and granted, the permission is kept in the data folder.
    const std::string name = "android.permission.CAMERA";
    // A scripted "grant" is an answer for later, not a permission already held: before the request
    // the bridge must still say no.
    EXPECT_FALSE(bridge->IsGranted(name));
    bridge->Request({name}, std::make_shared<JavaProxy>(kPermissionCallbackInterface));
    // Run is never called in this test, so the frame after which the answer is expected has to be
    // begun by hand.
    bridge->BeginFrame();
    EXPECT_TRUE(bridge->IsGranted(name));
    std::ifstream state(root_ / "data" / "permissions.json");
    const std::string text{std::istreambuf_iterator<char>(state), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("\"android.permission.CAMERA\": \"grant\""), std::string::npos) << text;
}

TEST_F(RuntimeRunTest, AStartThatFailsGivesBackWhyAndLogsItOnce) {
    WriteFirstScene("");
    struct Case {
        const char* label;
        // Breaks otherwise good options in one way. The first lambda captures by reference, so
        // `nowhere` must outlive the table.
        std::function<void(RuntimeOptions&)> change;
        ErrorKind kind;
        std::string why;
    };
    const std::string nowhere = (root_ / "nowhere").string();
    const Case cases[] = {
        {"assets missing", [&](RuntimeOptions& o) { o.assetsRoot = nowhere; }, ErrorKind::NotFound,
         "the packaged assets " + nowhere},
        {"the caller refuses",
         [](RuntimeOptions& o) {
             // The refusal comes from a callback that runs once the log is ready, which is why its
             // text can be looked for in the log file as well as in the returned error.
             o.onLogReady = [](Runtime&) -> Result<void> {
                 return Error{ErrorKind::BadData, "settings broke"};
             };
         },
         ErrorKind::BadData, "settings broke"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both cases use the same data folder. Without this, the second could find lines the first
        // one logged.
        fs::remove_all(root_ / "data");
        RuntimeOptions options = Options(1);
        c.change(options);
        const Result<std::unique_ptr<Runtime>> started = Runtime::Start(options);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind, c.kind);
        // rfind with position 0 can match only at the very start, so the error text has to begin
        // with the reason.
        EXPECT_EQ(started.error().Text().rfind(c.why, 0), 0u) << started.error().Text();
        const std::string log = LogText();
        // The last check starts from this position: the inner find lands on the reason within this
        // line, and the outer one goes on one character later, so a second mention further down
        // fails the test.
        const auto why = log.find("the app cannot start: " + c.why);
        ASSERT_NE(why, std::string::npos) << log;
        // Said once.
        EXPECT_EQ(log.find(c.why, log.find(c.why, why) + 1), std::string::npos) << log;
    }
}

// Contrast with ExitCodeAfterFrames: there a throwing component lets all 10 frames run, here an
// exception from a service stops the loop in its third frame, before that frame's updates.
TEST_F(RuntimeRunTest, AFailureOutsideComponentsEndsTheRunNonZero) {
    WriteFirstScene("");
    int code = -1;
    {
        std::unique_ptr<Runtime> started = ValueOrThrow(Runtime::Start(Options(10)));
        Runtime& runtime = *started;
        runtime.engine().AddService(std::make_unique<ThrowingService>());
        code = runtime.Run();
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(g_updates, 2);
    EXPECT_NE(LogText().find("the frame loop stopped: service broke"), std::string::npos);
}

TEST_F(RuntimeRunTest, TheLogFileKeepsOneOldFileAtItsSize) {
    WriteFirstScene("");
    const fs::path log = root_ / "data" / "pomlaro.log";
    RuntimeOptions options = Options(1);
    options.logMaxBytes = 4096;
    {
        std::unique_ptr<Runtime> started = ValueOrThrow(Runtime::Start(options));
        Runtime& runtime = *started;
        // The text alone is 10 × 46 + 90 × 47 + 100 × 48 = 9490 bytes, more than two files of
        // 4096. The log therefore has to roll over more than once, which gives a ".2" file the
        // chance to appear if old files were piled up.
        for (int i = 0; i < 200; ++i)
            runtime.engine().log().Info("line " + std::to_string(i) + std::string(40, '.'));
    }
    EXPECT_LE(fs::file_size(log), 4096u);
    EXPECT_LE(fs::file_size(log.string() + ".1"), 4096u);
    // The newest line must be in the current file, not in the one moved aside.
    EXPECT_NE(LogText().find("line 199"), std::string::npos);
    EXPECT_FALSE(fs::exists(log.string() + ".2"));
}

TEST_F(RuntimeRunTest, AFirstSceneThatCannotLoadRunsNoFrame) {
    // The JSON stops in the middle of an object, so the file is found but cannot be parsed.
    std::ofstream(root_ / "assets" / "scenes" / "First.json") << R"({"objects": [{"name": "Root",)";
    int code = -1;
    {
        std::unique_ptr<Runtime> started = ValueOrThrow(Runtime::Start(Options(10)));
        Runtime& runtime = *started;
        code = runtime.Run();
        // Read inside the block, since the engine goes away with the Runtime. Zero shows that the
        // failed load ended the run before its first frame.
        EXPECT_EQ(runtime.engine().time().frameCount, 0u);
    }
    EXPECT_EQ(code, 1);
    EXPECT_NE(LogText().find("First.json: (scene): not valid JSON"), std::string::npos);
}

}  // namespace
}  // namespace engine::test
