/*
 * Plays the Java side for tests. An incoming call is first turned into text and logged by Record,
 * which may answer with the scripted failure; only after that is a result built. Objects come from
 * Make, which gives each a fresh id and enters it in live_, and ReleaseObject takes the id out
 * again. A call made to fail therefore stands in the log but creates no object.
 */
#include "tests/harness/ScriptedJavaRuntime.h"

#include <stdexcept>
#include <variant>

namespace engine {

namespace {

std::string Describe(const JavaArg& arg) {
    struct Visitor {
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(int32_t i) const { return std::to_string(i); }
        // The suffix tells a 64-bit argument from a 32-bit one in the log: 5 prints as 5L here and
        // as 5 above.
        std::string operator()(int64_t i) const { return std::to_string(i) + "L"; }
        std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
        // A null pointer and an empty JavaObject both print as null, so className() and id() are
        // read only from an object that holds something.
        std::string operator()(const JavaObject* o) const {
            return o && *o ? o->className() + "#" + std::to_string(o->id()) : "null";
        }
        std::string operator()(const JavaNull& n) const { return "(" + n.className + ") null"; }
    };
    return std::visit(Visitor{}, arg);
}

std::string Describe(std::string_view name, const JavaArgs& args) {
    std::string out(name);
    out += "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += Describe(args[i]);
    }
    return out + ")";
}

}  // namespace

std::optional<Error> ScriptedJavaRuntime::Record(const std::string& name, const JavaArgs& args) {
    calls_.push_back(Describe(name, args));
    // The match is on the whole name, and failAt_ stays set, so later calls of the same name fail
    // too.
    if (!failAt_.empty() && name == failAt_)
        return Error{ErrorKind::Refused, "Java exception in " + calls_.back()};
    return std::nullopt;
}

JavaObject ScriptedJavaRuntime::Make(std::string className) {
    const uint64_t id = nextId_++;
    // Stores a copy, because className is moved away on the next line.
    live_[id] = className;
    return Adopt(id, std::move(className));
}

Result<JavaObject> ScriptedJavaRuntime::CurrentActivity() {
    if (auto failed = Record("currentActivity", {}))
        return *failed;
    return Make("android.app.Activity");
}

Result<JavaObject> ScriptedJavaRuntime::NewObject(std::string_view className,
                                                  const JavaArgs& args) {
    if (auto failed = Record("new " + std::string(className), args))
        return *failed;
    return Make(std::string(className));
}

Result<JavaValue> ScriptedJavaRuntime::Call(const JavaObject& target, std::string_view method,
                                            const JavaType& returns, const JavaArgs& args) {
    // Checked before Record, so a call on a released object throws without leaving an entry in the
    // log.
    if (!target || !live_.count(target.id()))
        throw std::logic_error("call of " + std::string(method) + " on a released object");
    // Only the method name is recorded, not the target or its class, so a scripted failure hits
    // that method on whichever object it is called.
    if (auto failed = Record(std::string(method), args))
        return *failed;
    switch (returns.kind) {
        case JavaType::Kind::String: {
            auto it = texts_.find(std::string(method));
            return JavaValue(it == texts_.end() ? std::string() : it->second);
        }
        case JavaType::Kind::Object:
            return JavaValue(Make(returns.className));
        default:
            return JavaValue(std::monostate{});
    }
}

Result<JavaValue> ScriptedJavaRuntime::CallStatic(std::string_view className,
                                                  std::string_view method, const JavaType& returns,
                                                  const JavaArgs& args) {
    if (auto failed = Record(std::string(className) + "." + std::string(method), args))
        return *failed;
    if (returns.kind == JavaType::Kind::Object)
        return JavaValue(Make(returns.className));
    return JavaValue(std::monostate{});
}

void ScriptedJavaRuntime::ReleaseObject(uint64_t id) noexcept {
    // erase returns 0 for an id that is not live, so releasing the same id twice counts once.
    if (live_.erase(id) > 0)
        ++released_;
}

}  // namespace engine
