/*
 * Reads a JSON script into a list of checked steps, and names and describes steps for messages.
 * LoadScript fetches the file's text and ParseScript turns it into a Script through ReadScript,
 * which checks the outer object and then gives each element of "steps" to a StepReader of its own.
 * The table in Kinds ties a step's JSON key to its StepKind and its permitted options, and both
 * the reader and StepKindName work from it. Only the form of a script is judged here; whether a
 * scene or object exists is not looked up.
 */
#include "engine/script/Script.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

namespace engine {

namespace {

// A script that cannot be read, thrown from any depth of the reader and
// handed out as an Error; the message names the file, the step and what is
// wrong.
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using nlohmann::json;

struct KindInfo {
    StepKind kind;
    // Both the JSON key that selects the kind and the word shown in messages.
    std::string_view name;
    std::set<std::string_view> options;  // keys the step may have beside its kind and "note"
};

// A new kind needs a row here and a case in StepReader::Read, which has no default branch;
// DescribeStep's default prints the subject, so a kind without one needs a case there too. The
// table is never changed once built, so StepReader may keep a pointer to a row.
const std::vector<KindInfo>& Kinds() {
    static const std::vector<KindInfo> kinds = {
        {StepKind::WaitScene, "waitScene", {"timeout"}},
        {StepKind::Wait, "wait", {}},
        {StepKind::Tap, "tap", {}},
        {StepKind::Hold, "hold", {"seconds"}},
        {StepKind::PressKey, "key", {}},
        {StepKind::Drag, "drag", {"to", "seconds"}},
        {StepKind::Screenshot, "screenshot", {}},
        {StepKind::LoadScene, "loadScene", {"timeout"}},
        {StepKind::WaitActive, "waitActive", {"timeout"}},
        {StepKind::WaitInactive, "waitInactive", {"timeout"}},
        {StepKind::WaitLog, "waitLog", {"timeout"}},
        {StepKind::ExpectEnd, "expectEnd", {"timeout", "exitCode"}},
    };
    return kinds;
}

// Keys of a tour file that scripts/tour reads; the runner passes over them.
const std::set<std::string_view> kTourKeys = {"description", "flags", "files", "rules", "targets"};

// Joins the names in table order, "waitScene, wait, tap, ...", for the error about a step that
// names no kind.
std::string KindList() {
    std::string out;
    for (const auto& k : Kinds())
        out += (out.empty() ? "" : ", ") + std::string(k.name);
    return out;
}

// Raises the error for one step.
class StepReader {
  public:
    // The index counts from 0 but messages count from 1: index 0 of "a.json" becomes "a.json: step
    // 1".
    StepReader(const json& j, size_t index, const std::string& source)
        : j_(j), where_(source + ": step " + std::to_string(index + 1)) {}

    // Adds the kind once it is known, as in "a.json: step 2 (tap): ...". It never returns, so the
    // code after a failed check can rely on what was checked.
    [[noreturn]] void Fail(const std::string& what) const {
        throw ScriptError(where_ + (kind_ ? " (" + std::string(kind_->name) + ")" : "") + ": " +
                          what);
    }

    // Fields that a kind does not use keep the defaults of ScriptStep.
    ScriptStep Read() {
        if (!j_.is_object())
            Fail("a step is an object such as {\"tap\": \"Canvas/Button\"}");
        // FindKind has to come first: CheckKeys and the rest of this method use kind_, which is
        // null until then.
        FindKind();
        CheckKeys();
        ScriptStep step;
        step.kind = kind_->kind;
        if (auto it = j_.find("note"); it != j_.end()) {
            if (!it->is_string())
                Fail("\"note\" must be a text");
            step.note = it->get<std::string>();
        }
        // The key is sure to be there, since FindKind chose the kind by finding it.
        const json& arg = j_.at(std::string(kind_->name));
        switch (step.kind) {
            case StepKind::WaitScene:
            case StepKind::LoadScene:
                step.subject = SceneName(arg);
                step.seconds = Timeout();
                break;
            case StepKind::Wait:
                step.seconds = Seconds(arg, "the seconds of engine time to wait", true);
                break;
            case StepKind::Tap:
                step.subject = ObjectPath(arg);
                break;
            case StepKind::Hold: {
                step.subject = ObjectPath(arg);
                auto it = j_.find("seconds");
                // Unlike a drag, a hold has no default length, so leaving out "seconds" is an
                // error.
                if (it == j_.end())
                    Fail("needs \"seconds\": how long the press is held");
                step.seconds = Seconds(*it, "\"seconds\", how long the press is held", false);
                break;
            }
            case StepKind::Drag:
                step.subject = ObjectPath(arg);
                step.fraction = Fraction();
                step.seconds = DragSeconds();
                break;
            case StepKind::WaitActive:
            case StepKind::WaitInactive:
                step.subject = ObjectPath(arg);
                step.seconds = Timeout();
                break;
            case StepKind::PressKey: {
                const auto key = arg.is_string() ? KeyNamed(arg.get<std::string>()) : std::nullopt;
                if (!key)
                    Fail("needs a key name: Escape, Back, Return, Enter, Space or a letter");
                step.key = *key;
                // A key step keeps its name as the subject too, so that DescribeStep can print it
                // like the other subjects.
                step.subject = KeyName(*key);
                break;
            }
            case StepKind::Screenshot:
                if (!arg.is_string() || !IsScreenshotTag(arg.get<std::string>()))
                    Fail("needs a tag of letters, digits, '-' and '_', such as \"playing\"");
                step.subject = arg.get<std::string>();
                break;
            case StepKind::WaitLog:
                if (!arg.is_string() || arg.get<std::string>().empty())
                    Fail("needs the text that a log line contains");
                step.subject = arg.get<std::string>();
                step.seconds = Timeout();
                break;
            case StepKind::ExpectEnd:
                // Only the literal true is accepted; false is refused rather than read as a step
                // that does nothing.
                if (!arg.is_boolean() || !arg.get<bool>())
                    Fail("is written {\"expectEnd\": true, \"timeout\": SECONDS}");
                step.seconds = Timeout();
                step.exitCode = ExitCode();
                break;
        }
        return step;
    }

  private:
    // Goes through the whole table instead of stopping at the first match, so that a second kind
    // in the same step is noticed. For {"tap": "A", "wait": 1} the error names "wait" first,
    // because the order is the table's and not the file's.
    void FindKind() {
        for (const auto& k : Kinds()) {
            if (!j_.contains(std::string(k.name)))
                continue;
            if (kind_)
                Fail("has both \"" + std::string(kind_->name) + "\" and \"" + std::string(k.name) +
                     "\"; a step does one thing");
            kind_ = &k;
        }
        if (!kind_)
            Fail("names no step kind; a step has one of: " + KindList());
    }

    // Refuses unknown keys so that a slip such as "second" on a drag does not quietly leave the
    // default time in force. A "timeout" on a tap is refused as well, as the tap row lists no
    // options.
    void CheckKeys() const {
        for (const auto& [key, value] : j_.items()) {
            if (key == kind_->name || key == "note" || kind_->options.count(key))
                continue;
            std::string allowed = "\"note\"";
            for (auto o : kind_->options)
                allowed += ", \"" + std::string(o) + "\"";
            Fail("has an unknown key \"" + key + "\" (this kind takes " + allowed + ")");
        }
    }

    std::string SceneName(const json& arg) const {
        // A slash is refused because this is a bare name, not a path.
        if (!arg.is_string() || arg.get<std::string>().empty() ||
            arg.get<std::string>().find('/') != std::string::npos) {
            Fail("needs a scene name, such as \"Main\"");
        }
        return arg.get<std::string>();
    }

    // Each part between slashes must be non-empty: "Canvas/Button" passes, while "/Canvas",
    // "Canvas/" and "Canvas//Button" do not.
    std::string ObjectPath(const json& arg) const {
        const std::string hint =
            "needs an object's path from its scene's root, such as "
            "\"Canvas/Units/Unit_3\"";
        if (!arg.is_string())
            Fail(hint);
        const std::string path = arg.get<std::string>();
        if (path.empty() || path.front() == '/' || path.back() == '/' ||
            path.find("//") != std::string::npos) {
            Fail(hint + ", not \"" + path + "\"");
        }
        return path;
    }

    // The text in `what` serves two messages, "needs a number: ..." and "... must be above zero",
    // so it has to read well both after and before the other words.
    double Seconds(const json& v, const std::string& what, bool zeroAllowed) const {
        if (!v.is_number())
            Fail("needs a number: " + what);
        const double s = v.get<double>();
        if (!std::isfinite(s) || s < 0 || (!zeroAllowed && s == 0))
            Fail(what + (zeroAllowed ? " must be zero or more" : " must be above zero"));
        return s;
    }

    // Zero is refused, so a step cannot be given a limit that has already run out.
    double Timeout() const {
        auto it = j_.find("timeout");
        if (it == j_.end())
            return kDefaultStepTimeout;
        return Seconds(*it, "\"timeout\", the time limit in seconds", false);
    }

    // Zero is allowed here, unlike for a hold or a timeout.
    double DragSeconds() const {
        auto it = j_.find("seconds");
        if (it == j_.end())
            return kDefaultDragSeconds;
        return Seconds(*it, "\"seconds\", the time the move takes", true);
    }

    float Fraction() const {
        auto it = j_.find("to");
        if (it == j_.end() || !it->is_number())
            Fail("needs \"to\": the fraction of the track, 0 to 1");
        const double f = it->get<double>();
        // Written as a negated range so that a value that is not a number would fail too, since
        // its comparisons are false. Both ends, 0 and 1, are accepted.
        if (!(f >= 0 && f <= 1))
            Fail("\"to\" must be from 0 to 1");
        return static_cast<float>(f);
    }

    int ExitCode() const {
        auto it = j_.find("exitCode");
        if (it == j_.end())
            return 0;
        // The range is checked at 64 bits, before the cast to int could cut a large number down. A
        // number written with a decimal point, such as 3.0, is not an integer to the JSON library
        // and is refused.
        if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 255)
            Fail("\"exitCode\" must be a whole number from 0 to 255");
        return static_cast<int>(it->get<int64_t>());
    }

    // Borrowed: the parsed document must outlive the reader.
    const json& j_;
    std::string where_;
    // Null until FindKind has found a kind; Fail and FindKind both test for that.
    const KindInfo* kind_ = nullptr;
};

}  // namespace

// Gives "?" for a kind that has no row in the table.
std::string_view StepKindName(StepKind kind) {
    for (const auto& k : Kinds()) {
        if (k.kind == kind)
            return k.name;
    }
    return "?";
}

// Accepts 1 to 64 characters. The ranges are spelled out so that the answer does not depend on the
// locale, and neither a dot nor a slash gets through.
bool IsScreenshotTag(std::string_view tag) {
    if (tag.empty() || tag.size() > 64)
        return false;
    for (char c : tag) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Gives texts such as: wait 2 s, or: hold "Canvas/Button" for 1.5 s. An expectEnd has no subject,
// so its name stands alone instead of being followed by empty quotes.
std::string DescribeStep(const ScriptStep& step) {
    std::ostringstream s;
    s << StepKindName(step.kind);
    switch (step.kind) {
        case StepKind::Wait:
            s << " " << step.seconds << " s";
            break;
        case StepKind::Drag:
            s << " \"" << step.subject << "\" to " << step.fraction;
            break;
        case StepKind::Hold:
            s << " \"" << step.subject << "\" for " << step.seconds << " s";
            break;
        case StepKind::ExpectEnd:
            break;
        default:
            s << " \"" << step.subject << "\"";
            break;
    }
    return s.str();
}

namespace {

Script ReadScript(std::string_view text, const std::string& source) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        throw ScriptError(source + ": not valid JSON: " + e.what());
    }
    if (!j.is_object())
        throw ScriptError(source + ": a script is an object: {\"steps\": [...]}");
    // Has to come before the check for unknown keys, which would otherwise refuse "parts" without
    // saying how such a tour is run.
    if (j.contains("parts")) {
        throw ScriptError(source +
                          ": a tour of several launches (\"parts\") runs through scripts/tour, "
                          "which hands each part to the app in turn");
    }
    // The tour keys are let through by name only; their values are not looked at.
    for (const auto& [key, value] : j.items()) {
        if (key != "steps" && !kTourKeys.count(key)) {
            throw ScriptError(source + ": unknown key \"" + key +
                              "\" (a script has \"steps\", and a tour may add \"description\", "
                              "\"flags\", \"files\", \"rules\", \"targets\")");
        }
    }
    auto steps = j.find("steps");
    if (steps == j.end() || !steps->is_array() || steps->empty())
        throw ScriptError(source + ": \"steps\" must be a list of at least one step");

    Script script;
    script.source = source;
    for (size_t i = 0; i < steps->size(); ++i) {
        // The first bad step throws out of the loop, so a caller never gets a script with only
        // some of its steps.
        script.steps.push_back(StepReader((*steps)[i], i, source).Read());
        // In a list of three, expectEnd at i = 1 fails because 2 is not 3, and at i = 2 it passes.
        // Steps after the app's end could not be performed.
        if (script.steps.back().kind == StepKind::ExpectEnd && i + 1 != steps->size()) {
            throw ScriptError(source + ": step " + std::to_string(i + 1) +
                              " (expectEnd): the app's end must be the last step");
        }
    }
    return script;
}

}  // namespace

// The source is used only as a label, in messages and in Script::source; nothing is opened by it.
Result<Script> ParseScript(std::string_view text, const std::string& source) {
    // The reader unwinds from any depth of a step with ScriptError.
    try {
        return ReadScript(text, source);
    } catch (const ScriptError& e) {
        return Error{ErrorKind::BadData, e.what()};
    }
}

// Reads the bytes unchanged, in binary mode. An empty file gives an empty text, which ParseScript
// then refuses as not valid JSON.
Result<Script> LoadScript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error{ErrorKind::Io, "cannot read the script " + path};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return Error{ErrorKind::Io, "cannot read the script " + path};
    return ParseScript(text.str(), path);
}

}  // namespace engine
