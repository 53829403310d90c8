#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"
#include "engine/platform/Key.h"

namespace engine {

// What one step of a script does.
enum class StepKind {
    WaitScene,     // until the named scene is loaded and has run a frame
    Wait,          // seconds of engine time
    Tap,           // press and release at the centre of an object's rectangle
    Hold,          // a press there held for some seconds, then released
    PressKey,      // press and release a key
    Drag,          // a slider's handle to a fraction of its track
    Screenshot,    // the current frame as "<scene>-<tag>.png"
    LoadScene,     // load a scene by name and wait until it runs
    WaitActive,    // until an object is shown
    WaitInactive,  // until an object is hidden or gone
    WaitLog,       // until a log line contains a text
    ExpectEnd,     // the app ends by itself
};

struct ScriptStep {
    StepKind kind = StepKind::Wait;
    // The step's subject: a scene name, an object path, a tag or a log text.
    std::string subject;
    Key key = Key::Unknown;
    // Wait: the time to let pass; Drag: the time the finger takes to move;
    // Hold: how long the press is held; the others: the time limit.
    double seconds = 0;
    float fraction = 0;  // Drag: where the handle goes, 0 to 1
    int exitCode = 0;    // ExpectEnd: the code the app must end the process with
    std::string note;    // the script's own words for the step, logged with it
};

// A list of steps to perform on the running app, read from a JSON file.
struct Script {
    std::string source;  // the file it came from, for messages
    std::vector<ScriptStep> steps;
};

// The time limit of a waiting step that gives none.
inline constexpr double kDefaultStepTimeout = 10.0;
// How long a drag's finger takes from the handle to its place, unless the
// step says: about as long as a person's quick drag.
inline constexpr double kDefaultDragSeconds = 0.3;

// Reads a script from JSON text. A script that cannot be read is a BadData
// error naming the source, the step and what is wrong.
Result<Script> ParseScript(std::string_view json, const std::string& source);
// Reads a script file; one that cannot be read is an Io error.
Result<Script> LoadScript(const std::string& path);

// The step as a script writes it, for messages: tap "Canvas/Ok".
std::string DescribeStep(const ScriptStep& step);
// The step's key in a script: "tap".
std::string_view StepKindName(StepKind kind);

// Whether a screenshot tag is usable in a file name: letters, digits, '-'
// and '_' only.
bool IsScreenshotTag(std::string_view tag);

}  // namespace engine
