// Reading scripts: every step kind in its written form, and what a
// malformed script is told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/RuntimeOptions.h"
#include "engine/script/Script.h"
#include "tests/harness/ErrorText.h"

namespace engine {
namespace {

// Keys at the top level that only describe a tour (description, flags, files, rules, targets) are
// accepted and ignored here, whereas the next test shows a misspelt "step" being refused. A new
// top-level key therefore has to be made known to the parser before a script may carry it.
TEST(ScriptTest, ReadsEveryStepKind) {
    const Script s = *ParseScript(R"({
      "description": "a tour's own keys are passed over",
      "flags": ["--offline"], "files": {}, "rules": "", "targets": [],
      "steps": [
        {"waitScene": "Main", "timeout": 30, "note": "after the intro"},
        {"wait": 1.5},
        {"tap": "Canvas/Units/Unit_3"},
        {"hold": "Canvas/Units/Unit_3", "seconds": 2.5},
        {"key": "back"},
        {"drag": "Canvas/Seek", "to": 0.25},
        {"screenshot": "playing_1"},
        {"loadScene": "content_Scene"},
        {"waitActive": "Canvas/Popup", "timeout": 2},
        {"waitInactive": "Canvas/Popup"},
        {"waitLog": "download done"},
        {"expectEnd": true, "timeout": 5, "exitCode": 4}
      ]})",
                                  "tour.json");
    // An ASSERT, because the loop and the checks after it index the steps up to 11; with fewer
    // steps they would read past the end of the vector.
    ASSERT_EQ(s.steps.size(), 12u);
    EXPECT_EQ(s.source, "tour.json");

    // What a parsed step must hold, whatever its kind. Fields that belong to a single kind (note,
    // key, fraction, exitCode) are checked by index after the loop.
    struct Expected {
        StepKind kind;
        std::string subject;
        // One number with a meaning that depends on the kind: the timeout of a waiting step, the
        // length of a wait or hold, the time a drag takes, and 0 for tap, key and screenshot.
        double seconds;
        std::string described;
    };
    // Rows stand in the order of the script's steps, since they are matched by index. Where the
    // script gives no time, the default must appear: loadScene, waitInactive and waitLog get
    // kDefaultStepTimeout, drag gets kDefaultDragSeconds. The key written as "back" is stored and
    // described as "Escape".
    const std::vector<Expected> expected = {
        {StepKind::WaitScene, "Main", 30, "waitScene \"Main\""},
        {StepKind::Wait, "", 1.5, "wait 1.5 s"},
        {StepKind::Tap, "Canvas/Units/Unit_3", 0, "tap \"Canvas/Units/Unit_3\""},
        {StepKind::Hold, "Canvas/Units/Unit_3", 2.5, "hold \"Canvas/Units/Unit_3\" for 2.5 s"},
        {StepKind::PressKey, "Escape", 0, "key \"Escape\""},
        {StepKind::Drag, "Canvas/Seek", kDefaultDragSeconds, "drag \"Canvas/Seek\" to 0.25"},
        {StepKind::Screenshot, "playing_1", 0, "screenshot \"playing_1\""},
        {StepKind::LoadScene, "content_Scene", kDefaultStepTimeout, "loadScene \"content_Scene\""},
        {StepKind::WaitActive, "Canvas/Popup", 2, "waitActive \"Canvas/Popup\""},
        {StepKind::WaitInactive, "Canvas/Popup", kDefaultStepTimeout,
         "waitInactive \"Canvas/Popup\""},
        {StepKind::WaitLog, "download done", kDefaultStepTimeout, "waitLog \"download done\""},
        {StepKind::ExpectEnd, "", 5, "expectEnd"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        // The rows share one loop body, so the trace tells which step a failed comparison belongs
        // to.
        SCOPED_TRACE(expected[i].described);
        EXPECT_EQ(s.steps[i].kind, expected[i].kind);
        EXPECT_EQ(s.steps[i].subject, expected[i].subject);
        EXPECT_DOUBLE_EQ(s.steps[i].seconds, expected[i].seconds);
        EXPECT_EQ(DescribeStep(s.steps[i]), expected[i].described);
    }
    EXPECT_EQ(s.steps[0].note, "after the intro");
    // Index 4 is the key step: the alias "back" must resolve to the same key code as its subject
    // "Escape".
    EXPECT_EQ(s.steps[4].key, Key::Escape);
    EXPECT_FLOAT_EQ(s.steps[5].fraction, 0.25f);
    EXPECT_EQ(s.steps[11].exitCode, 4);
}

// Each row holds a script that must be refused and a fragment its error must contain. Fragments
// are matched anywhere in the text, so some rows pin down the place and others the wording.
TEST(ScriptTest, MalformedScriptsSayWhatIsWrongAndWhere) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Steps are counted from 1 in messages: the faulty second entry of [wait, click] is reported
    // as "step 2". Which extra keys are allowed depends on the kind, so "timeout" is refused on a
    // tap although waitScene takes it. Time limits differ too: hold needs more than zero seconds,
    // while a drag may take zero.
    const Case cases[] = {
        {R"({"steps": [)", "s.json: not valid JSON"},
        {R"([{"tap": "A"}])", "s.json: a script is an object"},
        {R"({})", "\"steps\" must be a list of at least one step"},
        {R"({"steps": []})", "\"steps\" must be a list of at least one step"},
        {R"({"steps": {"tap": "A"}})", "\"steps\" must be a list"},
        {R"({"step": [{"tap": "A"}]})", "unknown key \"step\""},
        {R"({"parts": [{"steps": [{"tap": "A"}]}]})", "runs through scripts/tour"},
        {R"({"steps": ["tap A"]})", "s.json: step 1: a step is an object"},
        {R"({"steps": [{"wait": 1}, {"click": "A"}]})", "step 2: names no step kind"},
        {R"({"steps": [{"tap": "A", "key": "M"}]})", "has both \"tap\" and \"key\""},
        {R"({"steps": [{"tap": "A", "timeout": 3}]})",
         "step 1 (tap): has an unknown key \"timeout\""},
        {R"({"steps": [{"tap": 3}]})", "step 1 (tap): needs an object's path"},
        {R"({"steps": [{"tap": ""}]})", "needs an object's path"},
        {R"({"steps": [{"tap": "/Canvas"}]})", "not \"/Canvas\""},
        {R"({"steps": [{"tap": "Canvas//Ok"}]})", "not \"Canvas//Ok\""},
        {R"({"steps": [{"waitScene": ""}]})", "(waitScene): needs a scene name"},
        {R"({"steps": [{"loadScene": "a/b"}]})", "(loadScene): needs a scene name"},
        {R"({"steps": [{"waitScene": "Main", "timeout": 0}]})", "\"timeout\""},
        {R"({"steps": [{"waitScene": "Main", "timeout": -1}]})", "must be above zero"},
        {R"({"steps": [{"waitScene": "Main", "timeout": "30"}]})", "needs a number"},
        {R"({"steps": [{"wait": -2}]})", "(wait): the seconds"},
        {R"({"steps": [{"wait": "2"}]})", "(wait): needs a number"},
        {R"({"steps": [{"key": "Tab"}]})", "(key): needs a key name"},
        {R"({"steps": [{"drag": "Canvas/Seek"}]})", "(drag): needs \"to\""},
        {R"({"steps": [{"hold": "Canvas/Ok"}]})", "(hold): needs \"seconds\""},
        {R"({"steps": [{"hold": "Canvas/Ok", "seconds": 0}]})", "must be above zero"},
        {R"({"steps": [{"hold": "/Canvas", "seconds": 1}]})", "(hold): needs an object's path"},
        {R"({"steps": [{"drag": "Canvas/Seek", "to": 1.5}]})", "\"to\" must be from 0 to 1"},
        {R"({"steps": [{"drag": "Canvas/Seek", "to": 1, "seconds": -1}]})",
         "\"seconds\", the time the move takes must be zero or more"},
        {R"({"steps": [{"screenshot": "../main"}]})", "(screenshot): needs a tag"},
        {R"({"steps": [{"screenshot": ""}]})", "(screenshot): needs a tag"},
        {R"({"steps": [{"waitLog": ""}]})", "(waitLog): needs the text"},
        {R"({"steps": [{"expectEnd": false}]})", "(expectEnd): is written"},
        {R"({"steps": [{"expectEnd": true, "exitCode": 300}]})", "\"exitCode\" must be"},
        {R"({"steps": [{"expectEnd": true}, {"wait": 1}]})",
         "step 1 (expectEnd): the app's end must be the last step"},
        {R"({"steps": [{"tap": "A", "note": 3}]})", "\"note\" must be a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The second argument is only a label for the source; it heads the messages, as in
        // "s.json: step 1".
        const Result<Script> refused = ParseScript(c.json, "s.json");
        // Stops here when a script is accepted, because the next lines read an error that would
        // not exist.
        ASSERT_FALSE(refused) << "accepted";
        EXPECT_EQ(refused.error().kind, ErrorKind::BadData);
        EXPECT_NE(refused.error().Text().find(c.message), std::string::npos)
            << refused.error().Text();
    }
}

TEST(ScriptTest, TheScriptFlagReadsTheFileAndNamesItsFaults) {
    // The process id keeps test programs that run at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("pomlaro-script-flag-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string good = (dir / "good.json").string();
    const std::string bad = (dir / "bad.json").string();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the flags are parsed.
    std::ofstream(good) << R"({"steps": [{"wait": 1}]})";
    // The first step is sound and the second is not, so the error has to carry the flag, the
    // file's path and the right step number together.
    std::ofstream(bad) << R"({"steps": [{"wait": 1}, {"tap": 1}]})";

    struct Case {
        std::vector<std::string> args;
        std::string error;  // a part of it; empty: none
        // Whether a parsed script must be left in the options. It is not checked for the rows that
        // expect an error.
        bool script;
    };
    const Case cases[] = {
        {{"--script", good}, "", true},
        {{"--script", good, "--script-out", "shots"}, "", true},
        {{"--script"}, "--script needs a script file", false},
        {{"--script", bad}, "--script: " + bad + ": step 2 (tap)", false},
        {{"--script", (dir / "none.json").string()}, "cannot read the script", false},
        {{"--script-out", "shots"}, "--script-out needs --script FILE", false},
    };
    for (const Case& c : cases) {
        // The row with "--script" alone has no second argument, so the trace falls back to the
        // flag itself.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        // Made anew for each row; otherwise a script left by an earlier row could satisfy the
        // check further down.
        RuntimeOptions options;
        std::vector<std::string> rest;
        const std::string error = TextOf(ParseEngineFlags(c.args, options, rest));
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        if (c.script) {
            ASSERT_TRUE(options.script.has_value());
            EXPECT_EQ(options.script->steps.size(), 1u);
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace engine
