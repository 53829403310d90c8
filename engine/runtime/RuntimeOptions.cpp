#include "engine/runtime/RuntimeOptions.h"

#include <charconv>
#include <functional>
#include <string_view>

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

// What the flags alone cannot tell: whether --permissions and
// --permission-answers were given, to check them together at the end.
struct FlagsSeen {
    bool permissions = false;
    bool answers = false;
};

enum class Takes { Nothing, Value, NonEmptyValue };

// One engine flag: its name, what it takes, the error text for a missing or
// empty value, and what it does. `apply` gets the value (empty for a switch)
// and returns an error text, or empty.
struct EngineFlag {
    std::string_view name;
    Takes takes;
    std::string_view needs;
    std::function<std::string(const std::string&, RuntimeOptions&, FlagsSeen&)> apply;
};

// A flag that stores its value: a path or a name, never empty (an empty one
// would quietly mean the default).
template <std::string RuntimeOptions::*field>
std::string Store(const std::string& v, RuntimeOptions& o, FlagsSeen&) {
    o.*field = v;
    return {};
}

const std::vector<EngineFlag>& EngineFlags() {
    static const std::vector<EngineFlag> flags = {
        {"--headless", Takes::Nothing, "",
         [](const std::string&, RuntimeOptions& o, FlagsSeen&) {
             o.display = DisplayMode::Headless;
             return std::string();
         }},
        {"--offline", Takes::Nothing, "",
         [](const std::string&, RuntimeOptions& o, FlagsSeen&) {
             o.reachability = ReachabilityOverride::Offline;
             return std::string();
         }},
        {"--online", Takes::Nothing, "",
         [](const std::string&, RuntimeOptions& o, FlagsSeen&) {
             o.reachability = ReachabilityOverride::Online;
             return std::string();
         }},
        {"--data-dir", Takes::NonEmptyValue, "a folder", Store<&RuntimeOptions::dataDir>},
        {"--assets-dir", Takes::NonEmptyValue, "a folder or a .zip archive",
         Store<&RuntimeOptions::assetsRoot>},
        {"--log", Takes::NonEmptyValue, "a file", Store<&RuntimeOptions::logFile>},
        {"--scene", Takes::NonEmptyValue, "a scene name", Store<&RuntimeOptions::firstScene>},
        {"--screenshot", Takes::NonEmptyValue, "a file", Store<&RuntimeOptions::screenshot>},
        {"--script-out", Takes::NonEmptyValue, "a folder", Store<&RuntimeOptions::scriptOut>},
        {"--screen", Takes::Value, "WIDTHxHEIGHT, for example 1920x1080",
         [](const std::string& v, RuntimeOptions& o, FlagsSeen&) {
             return ParseSize(v, o.screenWidth, o.screenHeight)
                        ? std::string()
                        : "--screen needs WIDTHxHEIGHT, for example 1920x1080";
         }},
        {"--permissions", Takes::Value, "granted, ask or denied",
         [](const std::string& v, RuntimeOptions& o, FlagsSeen& seen) {
             const std::optional<PermissionMode> mode = PermissionModeNamed(v);
             if (!mode)
                 return std::string("--permissions needs granted, ask or denied");
             o.permissions = *mode;
             seen.permissions = true;
             return std::string();
         }},
        {"--permission-answers", Takes::Value, "answers, for example grant,deny,never",
         [](const std::string& v, RuntimeOptions& o, FlagsSeen& seen) {
             seen.answers = true;
             const std::string error = ParsePermissionAnswers(v, o.permissionAnswers);
             return error.empty() ? error : "--permission-answers: " + error;
         }},
        {"--log-max-bytes", Takes::Value, "a whole number of bytes (0: never rotate)",
         [](const std::string& v, RuntimeOptions& o, FlagsSeen&) {
             return ParseCount(v, o.logMaxBytes)
                        ? std::string()
                        : "--log-max-bytes needs a whole number of bytes (0: never rotate)";
         }},
        {"--script", Takes::NonEmptyValue, "a script file",
         [](const std::string& v, RuntimeOptions& o, FlagsSeen&) {
             try {
                 o.script = LoadScript(v);
             } catch (const ScriptError& e) {
                 return std::string("--script: ") + e.what();
             }
             return std::string();
         }},
        {"--frames", Takes::Value, "a count",
         [](const std::string& v, RuntimeOptions& o, FlagsSeen&) {
             uint64_t n = 0;
             if (!ParseCount(v, n))
                 return std::string("--frames needs a whole number");
             o.frames = n;
             return std::string();
         }},
    };
    return flags;
}

const EngineFlag* FindFlag(std::string_view name) {
    for (const EngineFlag& f : EngineFlags()) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

// What the flags ask together.
std::string CheckTogether(RuntimeOptions& options, const FlagsSeen& seen) {
    if (!options.screenshot.empty() && !options.frames)
        return "--screenshot needs --frames N";
    if (seen.answers) {
        if (seen.permissions && options.permissions != PermissionMode::Ask)
            return "--permission-answers needs --permissions ask";
        options.permissions = PermissionMode::Ask;
    }
    if (!options.scriptOut.empty() && !options.script)
        return "--script-out needs --script FILE";
    return {};
}

}  // namespace

std::string ParseEngineFlags(const std::vector<std::string>& args, RuntimeOptions& options,
                             std::vector<std::string>& rest) {
    FlagsSeen seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const EngineFlag* flag = FindFlag(args[i]);
        if (!flag) {
            rest.push_back(args[i]);
            continue;
        }
        std::string value;
        if (flag->takes != Takes::Nothing) {
            const bool given = i + 1 < args.size();
            if (given)
                value = args[++i];
            if (!given || (flag->takes == Takes::NonEmptyValue && value.empty()))
                return std::string(flag->name) + " needs " + std::string(flag->needs);
        }
        if (std::string error = flag->apply(value, options, seen); !error.empty())
            return error;
    }
    return CheckTogether(options, seen);
}

const char* EngineFlagsHelp() {
    return "  --help               show this help\n"
           "  --data-dir DIR       the persistent data folder (default: $XDG_DATA_HOME/pomlaro);\n"
           "                       given, it holds the log too\n"
           "  --assets-dir PATH    the packaged assets, a folder or a .zip archive (default:\n"
           "                       ../share/pomlaro beside the program, else the build's)\n"
           "  --headless           no window: offscreen drawing, no sound device, virtual clock\n"
           "  --screen WxH         the screen size in pixels (default 1920x1080)\n"
           "  --frames N           run N frames and exit; non-zero when the engine failed\n"
           "  --offline, --online  force the network reachability\n"
           "  --log FILE           write the log to FILE (default: pomlaro.log in\n"
           "                       $XDG_STATE_HOME/pomlaro, or in the --data-dir folder)\n"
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
