#include "engine/runtime/RuntimeOptions.h"

#include <charconv>

namespace engine {

namespace {
bool ParseSize(const std::string& s, int& w, int& h) {
    auto x = s.find('x');
    if (x == std::string::npos)
        return false;
    auto r1 = std::from_chars(s.data(), s.data() + x, w);
    auto r2 = std::from_chars(s.data() + x + 1, s.data() + s.size(), h);
    return r1.ec == std::errc() && r1.ptr == s.data() + x && r2.ec == std::errc() &&
           r2.ptr == s.data() + s.size() && w > 0 && h > 0;
}

bool ParseCount(const std::string& s, uint64_t& n) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}
}  // namespace

std::string ParseEngineFlags(const std::vector<std::string>& args, RuntimeOptions& options,
                             std::vector<std::string>& rest) {
    bool permissionsGiven = false;
    bool answersGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        // A path or a name: an empty one would quietly mean the default.
        auto nonEmpty = [&](std::string& out) -> bool { return value(out) && !out.empty(); };
        std::string v;
        if (a == "--headless") {
            options.display = DisplayMode::Headless;
        } else if (a == "--offline") {
            options.reachability = ReachabilityOverride::Offline;
        } else if (a == "--online") {
            options.reachability = ReachabilityOverride::Online;
        } else if (a == "--data-dir") {
            if (!nonEmpty(options.dataDir))
                return "--data-dir needs a folder";
        } else if (a == "--assets-dir") {
            if (!nonEmpty(options.assetsRoot))
                return "--assets-dir needs a folder";
        } else if (a == "--log") {
            if (!nonEmpty(options.logFile))
                return "--log needs a file";
        } else if (a == "--scene") {
            if (!nonEmpty(options.firstScene))
                return "--scene needs a scene name";
        } else if (a == "--screen") {
            if (!value(v) || !ParseSize(v, options.screenWidth, options.screenHeight)) {
                return "--screen needs WIDTHxHEIGHT, for example 1920x1080";
            }
        } else if (a == "--screenshot") {
            if (!nonEmpty(options.screenshot))
                return "--screenshot needs a file";
        } else if (a == "--permissions") {
            std::optional<PermissionMode> mode;
            if (value(v))
                mode = PermissionModeNamed(v);
            if (!mode)
                return "--permissions needs granted, ask or denied";
            options.permissions = *mode;
            permissionsGiven = true;
        } else if (a == "--permission-answers") {
            if (!value(v))
                return "--permission-answers needs answers, for example grant,deny,never";
            Result<std::vector<PermissionAnswer>> answers = ParsePermissionAnswers(v);
            if (!answers)
                return "--permission-answers: " + answers.error().Text();
            options.permissionAnswers = std::move(answers).value();
            answersGiven = true;
        } else if (a == "--log-max-bytes") {
            if (!value(v) || !ParseCount(v, options.logMaxBytes))
                return "--log-max-bytes needs a whole number of bytes (0: never rotate)";
        } else if (a == "--script") {
            if (!nonEmpty(v))
                return "--script needs a script file";
            Result<Script> script = LoadScript(v);
            if (!script)
                return "--script: " + script.error().Text();
            options.script = std::move(script).value();
        } else if (a == "--script-out") {
            if (!nonEmpty(options.scriptOut))
                return "--script-out needs a folder";
        } else if (a == "--frames") {
            uint64_t n = 0;
            if (!value(v))
                return "--frames needs a count";
            if (!ParseCount(v, n))
                return "--frames needs a whole number";
            options.frames = n;
        } else {
            rest.push_back(a);
        }
    }
    if (!options.screenshot.empty() && !options.frames)
        return "--screenshot needs --frames N";
    if (answersGiven) {
        if (permissionsGiven && options.permissions != PermissionMode::Ask)
            return "--permission-answers needs --permissions ask";
        options.permissions = PermissionMode::Ask;
    }
    if (!options.scriptOut.empty() && !options.script)
        return "--script-out needs --script FILE";
    return {};
}

const char* EngineFlagsHelp() {
    return "  --help               show this help\n"
           "  --data-dir DIR       the persistent data folder (default: $XDG_DATA_HOME/pomlaro)\n"
           "  --assets-dir DIR     the packaged assets (default: the build's assets)\n"
           "  --headless           no window: offscreen drawing, no sound device, virtual clock\n"
           "  --screen WxH         the screen size in pixels (default 1920x1080)\n"
           "  --frames N           run N frames and exit; non-zero when the engine failed\n"
           "  --offline, --online  force the network reachability\n"
           "  --log FILE           write the log to FILE (default: pomlaro.log in the data "
           "folder)\n"
           "  --log-max-bytes N    move the log file to FILE.1 at N bytes (default 4 MiB; 0: "
           "never)\n"
           "  --scene NAME         start with the scene NAME instead of build index 0\n"
           "  --screenshot FILE    after --frames N, save the last frame as a PNG\n"
           "  --permissions MODE   runtime permissions: granted (default), ask (a prompt\n"
           "                       per request; kept in permissions.json in the data folder)\n"
           "                       or denied\n"
           "  --permission-answers LIST\n"
           "                       answers for --permissions ask, in order, instead of\n"
           "                       prompts: grant, deny or never, separated by commas\n"
           "  --script FILE        perform the JSON script's steps on the running app, then\n"
           "                       exit: 0 when every step passed, 3 when one failed (the\n"
           "                       log names it), 2 for a malformed script; --frames caps it\n"
           "  --script-out DIR     where the script's screenshots go (default: the current\n"
           "                       folder)\n";
}

}  // namespace engine
