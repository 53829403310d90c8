#include "engine/platform/JavaInterop.h"

#include "engine/core/Engine.h"

namespace engine {

namespace {

[[noreturn]] void NoRuntime(const std::string& what) {
    throw JavaError("there is no Java runtime on this platform: cannot " + what);
}

}  // namespace

JavaObject::JavaObject(JavaInterop* owner, uint64_t id, std::string className)
    : owner_(owner), ownerAlive_(owner->life_.Watch()), id_(id), className_(std::move(className)) {}

JavaObject& JavaObject::operator=(JavaObject&& other) noexcept {
    if (this != &other) {
        Release();
        owner_ = std::exchange(other.owner_, nullptr);
        ownerAlive_ = std::move(other.ownerAlive_);
        id_ = std::exchange(other.id_, 0);
        className_ = std::move(other.className_);
    }
    return *this;
}

void JavaObject::Release() noexcept {
    if (id_ != 0 && owner_ && !ownerAlive_.expired())
        owner_->ReleaseObject(id_);
    id_ = 0;
    owner_ = nullptr;
    ownerAlive_.reset();
}

JavaObject JavaInterop::Adopt(uint64_t id, std::string className) {
    return JavaObject(this, id, std::move(className));
}

std::string JavaInterop::CallText(const JavaObject& target, std::string_view method,
                                  const JavaArgs& args) {
    JavaValue v = Call(target, method, JavaType::String(), args);
    if (auto* s = std::get_if<std::string>(&v))
        return std::move(*s);
    throw JavaError(std::string(method) + " returned no text");
}

JavaObject JavaInterop::CallObject(const JavaObject& target, std::string_view method,
                                   const std::string& returnClass, const JavaArgs& args) {
    JavaValue v = Call(target, method, JavaType::Object(returnClass), args);
    if (auto* o = std::get_if<JavaObject>(&v); o && *o)
        return std::move(*o);
    throw JavaError(std::string(method) + " returned no " + returnClass);
}

JavaObject JavaInterop::CallStaticObject(std::string_view className, std::string_view method,
                                         const std::string& returnClass, const JavaArgs& args) {
    JavaValue v = CallStatic(className, method, JavaType::Object(returnClass), args);
    if (auto* o = std::get_if<JavaObject>(&v); o && *o)
        return std::move(*o);
    throw JavaError(std::string(className) + "." + std::string(method) + " returned no " +
                    returnClass);
}

// --- the desktop ---

JavaObject NoJavaRuntime::CurrentActivity() {
    NoRuntime("get the current activity");
}

JavaObject NoJavaRuntime::NewObject(std::string_view className, const JavaArgs&) {
    NoRuntime("create a " + std::string(className));
}

JavaValue NoJavaRuntime::Call(const JavaObject& target, std::string_view method, const JavaType&,
                              const JavaArgs&) {
    NoRuntime("call " + target.className() + "." + std::string(method));
}

JavaValue NoJavaRuntime::CallStatic(std::string_view className, std::string_view method,
                                    const JavaType&, const JavaArgs&) {
    NoRuntime("call " + std::string(className) + "." + std::string(method));
}

// --- proxies ---

bool JavaProxy::Invoke(std::string_view method, const std::vector<std::string>& args) {
    auto it = methods_.find(method);
    if (it == methods_.end())
        return false;
    it->second(args);
    return true;
}

bool JavaProxy::Implements(std::string_view method) const {
    return methods_.find(method) != methods_.end();
}

void JavaProxy::Define(std::string method,
                       std::function<void(const std::vector<std::string>&)> body) {
    methods_[std::move(method)] = std::move(body);
}

JavaInterop& java() {
    return Engine::Current().Require<JavaInterop>();
}

}  // namespace engine
