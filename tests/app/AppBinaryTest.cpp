// The app binary seen from outside: its flags, exit codes and the log that
// shows a run's path through the screens.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/FileText.h"
#include "tests/harness/Launcher.h"

namespace {

namespace fs = std::filesystem;

// Runs the app as a child process through the shell and judges it by its exit code, its two output
// streams and the files it leaves. Each test gets a fresh folder from the fixture; the run helper
// quotes the arguments, sends both streams to files there and reads them back into the result
// struct. Tests that call for a plain run start from a shared list of headless flags and append
// their own. The data folder lies inside the test's folder and lasts from run to run within a
// test, so its log and stored state carry over unless the test removes them.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Makes one shell word of any text. A single quote cannot stand inside single quotes, so each one
// closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// text becomes '', which still reaches the app as an argument; the cases with empty paths need
// that.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The app binary as a shell command starts it (under the emulator in a
// cross build).
std::string AppCommand() {
    // Callers put this into a command line without quoting it again, since it may be several shell
    // words.
    return engine::test::ShellCommand(std::string(POMLARO_BINARY_DIR) + "/app/pomlaro");
}

class AppBinaryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep test processes that run at the same time out of
        // each other's folders.
        dir_ = fs::temp_directory_path() /
               ("pomlaro-binary-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that was killed before its cleanup may have left a
        // folder of the same name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // `env` is VAR=VALUE settings for the run.
    RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        // The settings are added to the inherited environment for this one command; with none
        // given, env just starts the app.
        std::string cmd = "env";
        for (const auto& e : env)
            cmd += " " + Quote(e);
        cmd += " " + AppCommand();
        for (const auto& a : args)
            cmd += " " + Quote(a);
        // Both files are overwritten by each run, so the result takes copies of their text before
        // the next run can replace it.
        cmd +=
            " >" + Quote((dir_ / "out.txt").string()) + " 2>" + Quote((dir_ / "err.txt").string());
        const int status = std::system(cmd.c_str());
        RunResult r;
        // std::system gives a wait status, not an exit code: an exit with 2 arrives as 512 on
        // Linux. When the shell did not exit normally the result is -1, a value no process can
        // exit with.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = engine::test::FileText(dir_ / "out.txt");
        r.err = engine::test::FileText(dir_ / "err.txt");
        return r;
    }

    // The frame count ends the run by itself, and the data folder is the one where the tests look
    // for the log. The list is returned by value, so a test can append flags to it freely.
    std::vector<std::string> Headless(int frames) {
        return {"--headless",           "--offline",  "--frames",
                std::to_string(frames), "--data-dir", (dir_ / "data").string()};
    }

    fs::path dir_;
};

TEST_F(AppBinaryTest, HelpListsTheFlagsAndExitsZero) {
    RunResult r = Run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* flag :
         {"--headless", "--frames", "--data-dir", "--screen", "--offline", "--online", "--log",
          "--script", "--script-out", "--permissions", "--permission-answers"}) {
        EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
    }
}

TEST_F(AppBinaryTest, VersionNamesTheAppVersionTheServicesCompare) {
    RunResult r = Run({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // The whole output has to match, so a further line or a missing newline at the end fails.
    // "pomlaro 1.2 (app version 24)" with its newline passes, while a version of a single number
    // does not.
    EXPECT_TRUE(
        std::regex_match(r.out, std::regex(R"(pomlaro \d+\.\d+(\.\d+)* \(app version 24\)\n)")))
        << r.out;
}

TEST_F(AppBinaryTest, WithoutADataFolderFlagTheLogIsStateApartFromTheData) {
    const fs::path dataHome = dir_ / "data-home";
    const fs::path stateHome = dir_ / "state-home";
    // The flags are written out here because the shared headless list would pass a data folder,
    // and this test is about the run without one.
    RunResult r =
        Run({"--headless", "--offline", "--frames", "5"},
            {"XDG_DATA_HOME=" + dataHome.string(), "XDG_STATE_HOME=" + stateHome.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = engine::test::FileText(stateHome / "pomlaro" / "pomlaro.log");
    EXPECT_NE(log.find("data folder " + (dataHome / "pomlaro").string()), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(dataHome / "pomlaro" / "prefs.sqlite"));
    EXPECT_FALSE(fs::exists(dataHome / "pomlaro" / "pomlaro.log"));
}

TEST_F(AppBinaryTest, AStartThatFailsIsLoggedToTheFileTooAndSaidOnce) {
    const fs::path assets = dir_ / "assets";
    fs::copy(POMLARO_ASSETS_DIR, assets, fs::copy_options::recursive);
    // Still valid JSON, but the value is a number where a text is needed, so the start fails on
    // the value's type and not on parsing. The file changed is in the copy; the packaged assets
    // stay as they are for other tests.
    std::ofstream(assets / "settings" / "app.json", std::ios::trunc) << R"({"serviceHost": 7})";
    struct Case {
        std::string assets;
        std::string why;
    };
    const Case cases[] = {
        {assets.string(), "app.json: \"serviceHost\" must be a text"},
        {(dir_ / "nowhere").string(),
         "the packaged assets " + (dir_ / "nowhere").string() + " are neither a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Runs append to an existing log, so without this the second case would also read the
        // lines of the first.
        fs::remove_all(dir_ / "data");
        auto args = Headless(5);
        args.insert(args.end(), {"--assets-dir", c.assets});
        RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1);
        const std::string log = engine::test::FileText(dir_ / "data" / "pomlaro.log");
        for (const std::string& text : {log, r.err}) {
            const auto at = text.find("[error] the app cannot start: ");
            ASSERT_NE(at, std::string::npos) << text;
            // The search starts at the error's prefix, so the reason has to follow it and cannot
            // be matched in an earlier line.
            const auto why = text.find(c.why, at);
            EXPECT_NE(why, std::string::npos) << text;
            // Said once.
            EXPECT_EQ(text.find(c.why, why + 1), std::string::npos) << text;
        }
    }
}

TEST_F(AppBinaryTest, MalformedFlagsExitWithUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is a part of the text expected on standard error. The cases cover an unknown
    // flag, a value of the wrong kind, a missing value, an empty path and a script file that
    // cannot be read.
    const std::vector<Case> cases = {
        {{"--no-such-flag"}, "--no-such-flag"},
        {{"--frames", "ten"}, "--frames"},
        {{"--screen", "wide"}, "--screen"},
        {{"--data-dir"}, "--data-dir"},
        // An empty path would quietly mean the default one.
        {{"--data-dir", "", "--headless", "--frames", "1"}, "--data-dir"},
        {{"--log", "", "--headless", "--frames", "1"}, "--log"},
        {{"--assets-dir", ""}, "--assets-dir"},
        {{"--script", "/no/such/script.json"}, "cannot read the script /no/such/script.json"},
        {{"--permissions", "sometimes"}, "--permissions"},
        {{"--permission-answers", "yes"}, "--permission-answers"},
    };
    for (const auto& c : cases) {
        RunResult r = Run(c.args);
        // A bad command line exits with 2, which tells it apart from a start that fails (1) and a
        // script whose step fails (3).
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(AppBinaryTest, HeadlessRunStartsAtBuildIndexZeroAndLogsEveryLoad) {
    RunResult r = Run(Headless(30));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = engine::test::FileText(dir_ / "data" / "pomlaro.log");
    // The positions are offsets of the first match in the log, so comparing them below compares
    // the order in which the scenes were loaded.
    const auto permission = log.find("Loaded scene \"Permission\" (build index 0)");
    const auto start = log.find("Loaded scene \"Start\" (build index 1)");
    ASSERT_NE(permission, std::string::npos) << log;
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_LT(permission, start);
    // The same lines go to standard error.
    EXPECT_NE(r.err.find("Loaded scene \"Permission\""), std::string::npos);
}

TEST_F(AppBinaryTest, EveryLineStartsWithTheTimeAndLevelAndTheRunWithItsSettings) {
    auto args = Headless(5);
    // Given explicitly so that the host expected in the first line is known.
    args.insert(args.end(), {"--service-host", "http://127.0.0.1:9"});
    RunResult r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The time needs milliseconds and a numeric offset such as +09:00; a plain Z would not match.
    // The level has to be one of the four listed.
    const std::regex line(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d \[(debug|info|warning|error)\] .*)");
    for (const std::string& text : {engine::test::FileText(dir_ / "data" / "pomlaro.log"), r.err}) {
        std::stringstream lines(text);
        std::string first;
        ASSERT_TRUE(std::getline(lines, first)) << text;
        // The first line names the version, the data folder and the service host.
        EXPECT_NE(first.find("[info] pomlaro "), std::string::npos) << first;
        EXPECT_NE(first.find("(app version 24)"), std::string::npos) << first;
        EXPECT_NE(first.find("data folder " + (dir_ / "data").string()), std::string::npos)
            << first;
        EXPECT_NE(first.find("service host http://127.0.0.1:9"), std::string::npos) << first;
        for (std::string l = first; !lines.eof(); std::getline(lines, l)) {
            // Blank lines have no time or level and are passed over.
            if (!l.empty()) {
                EXPECT_TRUE(std::regex_match(l, line)) << l;
            }
        }
    }
}

TEST_F(AppBinaryTest, AScriptDrivesTheAppAndItsExitCodeGivesTheVerdict) {
    struct Case {
        const char* script;
        int exitCode;
        const char* stderrHas;
    };
    // The three outcomes differ by exit code: 0 when all steps pass, 3 when a step fails while
    // running, 2 when the script itself is malformed. The one-second timeout keeps the wait for a
    // scene that never comes short.
    const Case cases[] = {
        {R"({"steps": [{"waitScene": "Start"}, {"screenshot": "first"}]})", 0,
         "script: passed: all 2 steps done"},
        {R"({"steps": [{"waitScene": "Start"}, {"waitScene": "Nowhere", "timeout": 1}]})", 3,
         "step 2 of 2 (waitScene \"Nowhere\") failed: timed out after 1 s"},
        {R"({"steps": [{"waitScene": "Start"}, {"tap": "Canvas/Nothing"}]})", 3,
         "step 2 of 2 (tap \"Canvas/Nothing\") failed: there is no object"},
        {R"({"steps": [{"tap": 7}]})", 2, "step 1 (tap): needs an object's path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const fs::path script = dir_ / "script.json";
        // The temporary stream closes at the end of this statement, so the script is fully on disk
        // before the app starts. Each case overwrites the script of the one before.
        std::ofstream(script) << c.script;
        // No --frames: the script ends the run.
        RunResult r = Run({"--headless", "--offline", "--data-dir", (dir_ / "data").string(),
                           "--script", script.string(), "--script-out", (dir_ / "shots").string()});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    }
    // Left by the first case, the only one with a screenshot step; the name joins the scene and
    // the step's text.
    EXPECT_TRUE(fs::exists(dir_ / "shots" / "Start-first.png"));
}

TEST_F(AppBinaryTest, AFullDiskAtStartDoesNotStopTheApp) {
    // A small file system of the test's own: a tmpfs in a mount namespace,
    // gone with the namespace.
    if (std::system("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cannot make a mount namespace here (unshare -m), so no full disk";
    const fs::path disk = dir_ / "disk";
    fs::create_directories(disk);
    const std::string app = AppCommand();
    // The same command runs twice on the small disk: first with room, so that the store exists,
    // then with the disk full.
    const std::string run =
        app + " --headless --offline --frames 30 --data-dir " + Quote((disk / "data").string());
    // The order matters: mount, run with room, fill the disk until dd can write no more, run
    // again, unmount. The steps are joined by semicolons because dd is expected to fail and the
    // later ones must still run. The exit codes and the error text go to files outside the small
    // disk, where they can be written even when it is full.
    const std::string script =
        "mount -t tmpfs -o size=1m tmpfs " + Quote(disk.string()) + " || exit 90; " + run +
        " >/dev/null 2>&1; echo $? >" + Quote((dir_ / "first.txt").string()) + "; " +
        "dd if=/dev/zero of=" + Quote((disk / "fill").string()) + " bs=4k 2>/dev/null; " + run +
        " 2>" + Quote((dir_ / "err.txt").string()) + "; echo $? >" +
        Quote((dir_ / "full.txt").string()) + "; umount " + Quote(disk.string());
    // The script already holds quoted paths; quoting it once more passes it to the inner shell as
    // a single argument.
    const int status = std::system(("unshare -m sh -c " + Quote(script)).c_str());
    // 90 is the script's own code for a failed mount, which skips the test instead of failing it.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 90)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(engine::test::FileText(dir_ / "first.txt"), "0\n");
    // Full: the store is read, its writes fail and say so, the run goes on.
    EXPECT_EQ(engine::test::FileText(dir_ / "full.txt"), "0\n");
    // Holds the second run's text only, since the first run's output was discarded.
    const std::string err = engine::test::FileText(dir_ / "err.txt");
    EXPECT_NE(err.find("cannot be written"), std::string::npos) << err;
    EXPECT_NE(err.find("Loaded scene \"Intro\""), std::string::npos) << err;
}

TEST_F(AppBinaryTest, LogFlagChoosesTheLogFile) {
    auto args = Headless(5);
    const fs::path logFile = dir_ / "elsewhere.log";
    args.insert(args.end(), {"--log", logFile.string()});
    EXPECT_EQ(Run(args).exitCode, 0);
    EXPECT_NE(engine::test::FileText(logFile).find("Loaded scene \"Permission\""),
              std::string::npos);
    // The chosen file replaces the default log and is not a second copy of it.
    EXPECT_FALSE(fs::exists(dir_ / "data" / "pomlaro.log"));
}

TEST_F(AppBinaryTest, SceneThatCannotLoadFailsTheRun) {
    auto args = Headless(5);
    args.insert(args.end(), {"--scene", "NoSuchScene"});
    RunResult r = Run(args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("NoSuchScene"), std::string::npos) << r.err;
}

TEST_F(AppBinaryTest, BrokenSceneFileNamesFileObjectAndName) {
    // A copy of the packaged assets whose first scene names a component
    // type that does not exist.
    const fs::path assets = dir_ / "assets";
    fs::copy(POMLARO_ASSETS_DIR, assets, fs::copy_options::recursive);
    {
        // The inner block closes the stream, so the scene file is complete before the app reads
        // it.
        std::ofstream scene(assets / "scenes" / "Permission.json");
        scene << R"({"objects":[{"name":"Root","children":[{"name":"Child",)"
              << R"("components":[{"type":"NoSuchComponent"}]}]}]})";
    }
    auto args = Headless(5);
    args.insert(args.end(), {"--assets-dir", assets.string()});
    RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Permission.json"), std::string::npos) << r.err;
    // The object is named by its path from the root, so a child can be found even when its own
    // name occurs more than once.
    EXPECT_NE(r.err.find("Root/Child"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("NoSuchComponent"), std::string::npos) << r.err;
}

TEST_F(AppBinaryTest, RefusedPermissionsKeepTheFirstScreenAndItsPopup) {
    // The same number of frames takes a run without refused permissions to the Start scene, so its
    // absence below comes from the refusal and not from too short a run.
    auto args = Headless(30);
    args.insert(args.end(), {"--permissions", "denied"});
    RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = engine::test::FileText(dir_ / "data" / "pomlaro.log");
    EXPECT_NE(log.find("권한이 없습니다, 권한 승인을 해주세요"), std::string::npos) << log;
    EXPECT_NE(log.find("screen : LandscapeLeft"), std::string::npos) << log;
    EXPECT_EQ(log.find("Loaded scene \"Start\""), std::string::npos) << log;
}

TEST_F(AppBinaryTest, QuitOnTheRefusedForGoodDialogEndsTheProcessAndTheNextStartAsksAgain) {
    const fs::path script = dir_ / "never.json";
    // The script leaves the refusal dialog by its quit button, and its last step expects the
    // process to end.
    std::ofstream(script) << R"({"steps": [
        {"waitScene": "Permission"},
        {"tap": "Canvas/Root/LandscapePopup/Confirm"},
        {"waitActive": "NativeDialog/Panel/Buttons/종료"},
        {"tap": "NativeDialog/Panel/Buttons/종료"},
        {"expectEnd": true}]})";
    // Both runs share the data folder, which carries the refusal over to the second one, and the
    // same script, so the second start has to go through the same popup and dialog.
    const std::vector<std::string> base = {"--headless", "--offline",
                                           "--data-dir", (dir_ / "data").string(),
                                           "--script",   script.string()};
    auto first = base;
    first.insert(first.end(), {"--permission-answers", "never"});
    RunResult r = Run(first);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string log = engine::test::FileText(dir_ / "data" / "pomlaro.log");
    for (const char* line : {"dialog \"앱 권한 허용을 거절하셨습니다.\"", "\"종료\" pressed",
                             "Quit requested", "Ending the process"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(log.find("Loaded scene \"Start\""), std::string::npos);

    // The next start checks from the beginning: the popup again, and the
    // refusal for good, kept, answers the confirm control without a prompt.
    const size_t before = log.size();
    auto second = base;
    second.insert(second.end(), {"--permissions", "ask"});
    r = Run(second);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Both runs append to one log. Cutting it at the length it had after the first run keeps that
    // run's lines from satisfying the checks below.
    log = engine::test::FileText(dir_ / "data" / "pomlaro.log").substr(before);
    for (const char* line : {"screen : LandscapeLeft", "dialog \"앱 권한 허용을 거절하셨습니다.\"",
                             "Ending the process"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

}  // namespace
