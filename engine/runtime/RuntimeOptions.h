#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Result.h"
#include "engine/platform/Permissions.h"
#include "engine/script/Script.h"

namespace engine {

class Runtime;

enum class DisplayMode { Window, Headless };
enum class ReachabilityOverride { None, Online, Offline };

// How the engine is assembled for one run; filled from the command line.
struct RuntimeOptions {
    std::string appName = "pomlaro";
    DisplayMode display = DisplayMode::Window;
    int screenWidth = 1920;
    int screenHeight = 1080;
    std::string dataDir;  // empty: the platform's data folder for the app
    // A folder or a .zip archive; empty: see FindPackagedAssets.
    std::string assetsRoot;
    // Empty: pomlaro.log in the data folder when dataDir is given, else in
    // the platform's state folder for the app.
    std::string logFile;
    // The log file moves to FILE.1 when it reaches this size; 0: never.
    uint64_t logMaxBytes = 4ull << 20;
    std::optional<uint64_t> frames;
    ReachabilityOverride reachability = ReachabilityOverride::None;
    double fixedStep = 1.0 / 60.0;  // the virtual clock's frame, for headless runs
    bool logToStderr = true;
    std::string firstScene;        // empty: build index 0
    std::string screenshot;        // a PNG of the last frame, written after --frames
    std::optional<Script> script;  // steps to perform on the running app
    std::string scriptOut;         // the folder of the script's screenshots; empty: here
    // What the desktop's permission bridge answers; --permission-answers
    // alone means ask.
    PermissionMode permissions = PermissionMode::Granted;
    std::vector<PermissionAnswer> permissionAnswers;
    // The permissions the app asks for: the only names a kept answer may
    // have (empty: any name of the Android form).
    std::vector<std::string> knownPermissions;
    // Called once the log has its sinks, the storage has made the data
    // folder and the packaged assets are open, before every other service,
    // so that what it logs opens the run's log. A failure it gives back
    // ends the start.
    std::function<Result<void>(Runtime&)> onLogReady;
};

// Reads the engine's flags and leaves the others, in order, for the app.
// A malformed engine flag (a missing value, an empty path or name) is a
// usage error, as is a script that cannot be read or is malformed.
Result<void> ParseEngineFlags(const std::vector<std::string>& args, RuntimeOptions& options,
                              std::vector<std::string>& rest);

// The help text of the engine's flags.
const char* EngineFlagsHelp();

}  // namespace engine
