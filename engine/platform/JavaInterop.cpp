/*
 * Keeps handles to Java objects, checks what typed Java calls return, and lets C++ functions be
 * called by name as a Java interface. An implementation of the interop wraps its ids in handles
 * through Adopt, and a dropped or overwritten handle hands its id back through ReleaseObject. The
 * typed calls go through the virtual Call or CallStatic: an error from there passes on unchanged,
 * and a success without a usable result becomes BadData. On the desktop those virtual calls fail
 * as Unsupported.
 */
#include "engine/platform/JavaInterop.h"

#include "engine/core/Engine.h"

namespace engine {

namespace {

Error NoRuntime(const std::string& what) {
    return Error{ErrorKind::Unsupported,
                 "there is no Java runtime on this platform: cannot " + what};
}

}  // namespace

// owner_ is a raw pointer, so the handle also watches the owner's life token to learn later
// whether the owner still exists.
JavaObject::JavaObject(JavaInterop* owner, uint64_t id, std::string className)
    : owner_(owner), ownerAlive_(owner->life_.Watch()), id_(id), className_(std::move(className)) {}

// The move constructor runs through here too, with the members at their defaults, so its Release
// finds nothing to give back.
JavaObject& JavaObject::operator=(JavaObject&& other) noexcept {
    if (this != &other) {
        // The object held so far must go back before its id is overwritten, or nothing would
        // release it.
        Release();
        owner_ = std::exchange(other.owner_, nullptr);
        ownerAlive_ = std::move(other.ownerAlive_);
        // With its id at 0, the source's destructor does not release the same object again.
        id_ = std::exchange(other.id_, 0);
        className_ = std::move(other.className_);
    }
    return *this;
}

void JavaObject::Release() noexcept {
    // An expired watch means that owner_ dangles, so the id is then just forgotten. Clearing the
    // fields below makes a second Release do nothing.
    if (id_ != 0 && owner_ && !ownerAlive_.expired())
        owner_->ReleaseObject(id_);
    id_ = 0;
    owner_ = nullptr;
    ownerAlive_.reset();
}

JavaObject JavaInterop::Adopt(uint64_t id, std::string className) {
    // An id of 0 is an empty handle, which would never be released.
    ENGINE_ASSERT(id != 0, "a Java object was adopted under the id 0");
    return JavaObject(this, id, std::move(className));
}

Result<std::string> JavaInterop::CallText(const JavaObject& target, std::string_view method,
                                          const JavaArgs& args) {
    Result<JavaValue> v = Call(target, method, JavaType::String(), args);
    if (!v)
        return v.error();
    // A Java null arrives as a success holding monostate, so it ends in the BadData error below.
    if (auto* s = std::get_if<std::string>(&*v))
        return std::move(*s);
    return Error{ErrorKind::BadData, std::string(method) + " returned no text"};
}

Result<JavaObject> JavaInterop::CallObject(const JavaObject& target, std::string_view method,
                                           const std::string& returnClass, const JavaArgs& args) {
    Result<JavaValue> v = Call(target, method, JavaType::Object(returnClass), args);
    if (!v)
        return v.error();
    // The variant must hold a handle, and that handle must not be empty.
    if (auto* o = std::get_if<JavaObject>(&*v); o && *o)
        return std::move(*o);
    return Error{ErrorKind::BadData, std::string(method) + " returned no " + returnClass};
}

Result<JavaObject> JavaInterop::CallStaticObject(std::string_view className,
                                                 std::string_view method,
                                                 const std::string& returnClass,
                                                 const JavaArgs& args) {
    Result<JavaValue> v = CallStatic(className, method, JavaType::Object(returnClass), args);
    if (!v)
        return v.error();
    if (auto* o = std::get_if<JavaObject>(&*v); o && *o)
        return std::move(*o);
    return Error{ErrorKind::BadData, std::string(className) + "." + std::string(method) +
                                         " returned no " + returnClass};
}

// --- the desktop ---

Result<JavaObject> NoJavaRuntime::CurrentActivity() {
    return NoRuntime("get the current activity");
}

Result<JavaObject> NoJavaRuntime::NewObject(std::string_view className, const JavaArgs&) {
    return NoRuntime("create a " + std::string(className));
}

Result<JavaValue> NoJavaRuntime::Call(const JavaObject& target, std::string_view method,
                                      const JavaType&, const JavaArgs&) {
    return NoRuntime("call " + target.className() + "." + std::string(method));
}

Result<JavaValue> NoJavaRuntime::CallStatic(std::string_view className, std::string_view method,
                                            const JavaType&, const JavaArgs&) {
    return NoRuntime("call " + std::string(className) + "." + std::string(method));
}

// --- proxies ---

bool JavaProxy::Invoke(std::string_view method, const std::vector<std::string>& args) {
    // The map's transparent comparison finds a string_view without building a string.
    auto it = methods_.find(method);
    if (it == methods_.end())
        return false;
    // An exception from the body passes through to the caller.
    it->second(args);
    return true;
}

bool JavaProxy::Implements(std::string_view method) const {
    return methods_.find(method) != methods_.end();
}

void JavaProxy::Define(std::string method,
                       std::function<void(const std::vector<std::string>&)> body) {
    // Defining a name again replaces its earlier body.
    methods_[std::move(method)] = std::move(body);
}

JavaInterop& java() {
    return Engine::Current().Require<JavaInterop>();
}

}  // namespace engine
