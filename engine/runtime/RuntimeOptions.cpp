/*
 * Turns the command line into RuntimeOptions by way of one table of flags. ParseEngineFlags walks
 * the arguments, looks each up with FindFlag, fetches a value where the row asks for one and lets
 * the row's function check and store it; arguments without a row go to the app. FlagsSeen travels
 * along to CheckTogether, which runs after the last argument, so flags that depend on each other
 * may come in either order. The first failure ends the parse and is returned, with the options of
 * earlier flags already changed.
 */
#include "engine/runtime/RuntimeOptions.h"

#include <charconv>
#include <functional>
#include <string_view>

namespace engine {

namespace {

// Both numbers must use up their whole side of the first 'x': "1920x1080" gives 1920 and 1080,
// while "1920x1080x2" stops at the second 'x' and is refused. A minus sign parses but fails the
// test for above zero. A refusal can leave w already written, as with "800x", so the caller must
// not use the sizes after false.
bool ParseSize(const std::string& s, int& w, int& h) {
    auto x = s.find('x');
    if (x == std::string::npos)
        return false;
    auto r1 = std::from_chars(s.data(), s.data() + x, w);
    auto r2 = std::from_chars(s.data() + x + 1, s.data() + s.size(), h);
    return r1.ec == std::errc() && r1.ptr == s.data() + x && r2.ec == std::errc() &&
           r2.ptr == s.data() + s.size() && w > 0 && h > 0;
}

// The unsigned parse takes no sign, and the end check refuses trailing text: "12" passes, "-1" and
// "12k" do not. A number too large for 64 bits is refused too, through r.ec.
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

// An empty NonEmptyValue is refused by ParseEngineFlags before the flag's function runs. An empty
// Value reaches that function, which has to judge it itself.
enum class Takes { Nothing, Value, NonEmptyValue };

// One engine flag: its name, what it takes, the error text for a missing or
// empty value, and what it does. `apply` gets the value (empty for a switch)
// and says whether it could use it.
struct EngineFlag {
    std::string_view name;
    Takes takes;
    std::string_view needs;
    std::function<Result<void>(const std::string&, RuntimeOptions&, FlagsSeen&)> apply;
};

// Gives the checks below one error kind, so that a wrong command line can be told from a file that
// could not be read.
Error UsageError(std::string text) {
    return Error{ErrorKind::Usage, std::move(text)};
}

// A flag that stores its value: a path or a name, never empty (an empty one
// would quietly mean the default).
template <std::string RuntimeOptions::*field>
Result<void> Store(const std::string& v, RuntimeOptions& o, FlagsSeen&) {
    o.*field = v;
    return Ok();
}

// Built at the first call and never changed afterwards, so the pointers FindFlag gives into it
// stay good. A new flag needs a row here and its text in EngineFlagsHelp.
const std::vector<EngineFlag>& EngineFlags() {
    static const std::vector<EngineFlag> flags = {
        {"--headless", Takes::Nothing, "",
         [](const std::string&, RuntimeOptions& o, FlagsSeen&) -> Result<void> {
             o.display = DisplayMode::Headless;
             return Ok();
         }},
        {"--offline", Takes::Nothing, "",
         [](const std::string&, RuntimeOptions& o, FlagsSeen&) -> Result<void> {
             o.reachability = ReachabilityOverride::Offline;
             return Ok();
         }},
        {"--online", Takes::Nothing, "",
         [](const std::string&, RuntimeOptions& o, FlagsSeen&) -> Result<void> {
             o.reachability = ReachabilityOverride::Online;
             return Ok();
         }},
        {"--data-dir", Takes::NonEmptyValue, "a folder", Store<&RuntimeOptions::dataDir>},
        {"--assets-dir", Takes::NonEmptyValue, "a folder or a .zip archive",
         Store<&RuntimeOptions::assetsRoot>},
        {"--log", Takes::NonEmptyValue, "a file", Store<&RuntimeOptions::logFile>},
        {"--scene", Takes::NonEmptyValue, "a scene name", Store<&RuntimeOptions::firstScene>},
        {"--screenshot", Takes::NonEmptyValue, "a file", Store<&RuntimeOptions::screenshot>},
        {"--script-out", Takes::NonEmptyValue, "a folder", Store<&RuntimeOptions::scriptOut>},
        {"--screen", Takes::Value, "WIDTHxHEIGHT, for example 1920x1080",
         [](const std::string& v, RuntimeOptions& o, FlagsSeen&) -> Result<void> {
             // The sizes are parsed straight into the options; this is harmless on failure only
             // because the error ends the parse.
             if (!ParseSize(v, o.screenWidth, o.screenHeight))
                 return UsageError("--screen needs WIDTHxHEIGHT, for example 1920x1080");
             return Ok();
         }},
        {"--permissions", Takes::Value, "granted, ask or denied",
         [](const std::string& v, RuntimeOptions& o, FlagsSeen& seen) -> Result<void> {
             const std::optional<PermissionMode> mode = PermissionModeNamed(v);
             if (!mode)
                 return UsageError("--permissions needs granted, ask or denied");
             o.permissions = *mode;
             // The options alone cannot show this: Granted is also the default, so an explicit
             // "granted" looks the same as no flag. CheckTogether needs the difference.
             seen.permissions = true;
             return Ok();
         }},
        {"--permission-answers", Takes::Value, "answers, for example grant,deny,never",
         [](const std::string& v, RuntimeOptions& o, FlagsSeen& seen) -> Result<void> {
             seen.answers = true;
             Result<std::vector<PermissionAnswer>> answers = ParsePermissionAnswers(v);
             if (!answers)
                 return answers.error().Within("--permission-answers");
             o.permissionAnswers = std::move(answers).value();
             return Ok();
         }},
        {"--log-max-bytes", Takes::Value, "a whole number of bytes (0: never rotate)",
         [](const std::string& v, RuntimeOptions& o, FlagsSeen&) -> Result<void> {
             if (!ParseCount(v, o.logMaxBytes))
                 return UsageError(
                     "--log-max-bytes needs a whole number of bytes (0: never rotate)");
             return Ok();
         }},
        {"--script", Takes::NonEmptyValue, "a script file",
         [](const std::string& v, RuntimeOptions& o, FlagsSeen&) -> Result<void> {
             // The script is read and checked in full while the flags are parsed, so a malformed
             // one is reported before a Runtime is given these options.
             Result<Script> script = LoadScript(v);
             if (!script)
                 return script.error().Within("--script");
             o.script = std::move(script).value();
             return Ok();
         }},
        {"--frames", Takes::Value, "a count",
         [](const std::string& v, RuntimeOptions& o, FlagsSeen&) -> Result<void> {
             // A local takes the number because the option is a std::optional, set only once the
             // parse succeeds. Zero is accepted and still counts as given.
             uint64_t n = 0;
             if (!ParseCount(v, n))
                 return UsageError("--frames needs a whole number");
             o.frames = n;
             return Ok();
         }},
    };
    return flags;
}

// Matches the whole argument, so "--screen" is not taken for "--screenshot", and "--frames=10"
// matches nothing and is left to the app. Null means the argument is not the engine's.
const EngineFlag* FindFlag(std::string_view name) {
    for (const EngineFlag& f : EngineFlags()) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

// What the flags ask together.
Result<void> CheckTogether(RuntimeOptions& options, const FlagsSeen& seen) {
    // Tests whether a frame count was given at all, not whether it is above zero.
    if (!options.screenshot.empty() && !options.frames)
        return UsageError("--screenshot needs --frames N");
    if (seen.answers) {
        // Answers with an explicit "granted" or "denied" contradict each other and are refused.
        // Without --permissions, the mode is still the default Granted here and the next step
        // raises it to Ask.
        if (seen.permissions && options.permissions != PermissionMode::Ask)
            return UsageError("--permission-answers needs --permissions ask");
        options.permissions = PermissionMode::Ask;
    }
    if (!options.scriptOut.empty() && !options.script)
        return UsageError("--script-out needs --script FILE");
    return Ok();
}

}  // namespace

// Appends to rest without clearing it. When a flag is repeated, the last one wins, since each
// function overwrites what it stored before: "--offline --online" leaves Online.
Result<void> ParseEngineFlags(const std::vector<std::string>& args, RuntimeOptions& options,
                              std::vector<std::string>& rest) {
    FlagsSeen seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const EngineFlag* flag = FindFlag(args[i]);
        if (!flag) {
            // Only this one argument is passed on. A value that follows an app's flag is looked up
            // by itself in the next turn and joins rest if it is no engine flag.
            rest.push_back(args[i]);
            continue;
        }
        std::string value;
        if (flag->takes != Takes::Nothing) {
            const bool given = i + 1 < args.size();
            // Moving i past the value keeps the loop from reading it again as a flag. With
            // {"--frames", "10"}, i goes from 0 to 1 here and the loop then ends at 2.
            if (given)
                value = args[++i];
            // The error text is joined from the row: "--log" as the last argument gives "--log
            // needs a file".
            if (!given || (flag->takes == Takes::NonEmptyValue && value.empty()))
                return UsageError(std::string(flag->name) + " needs " + std::string(flag->needs));
        }
        if (Result<void> applied = flag->apply(value, options, seen); !applied)
            return applied;
    }
    return CheckTogether(options, seen);
}

// The defaults named here are written out by hand, such as 1920x1080 and 4 MiB (4 << 20 in
// RuntimeOptions), and must be changed together with that struct. --help has no row in the table,
// so ParseEngineFlags hands it to the app in rest.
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
