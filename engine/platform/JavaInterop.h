#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Result.h"
#include "engine/core/Service.h"

namespace engine {

class JavaInterop;

// A Java type as a method signature names it; objects carry their class
// ("android.net.Uri").
struct JavaType {
    enum class Kind { Void, Boolean, Int, Long, String, Object };
    Kind kind = Kind::Void;
    std::string className;

    static JavaType Void() { return {Kind::Void, {}}; }
    static JavaType Boolean() { return {Kind::Boolean, {}}; }
    static JavaType Int() { return {Kind::Int, {}}; }
    static JavaType Long() { return {Kind::Long, {}}; }
    static JavaType String() { return {Kind::String, {}}; }
    static JavaType Object(std::string className) { return {Kind::Object, std::move(className)}; }
};

// A handle to one Java object. Move-only; the object is released when the
// handle goes, also when the caller returns early on a failed call, unless
// the interop that made it has gone first.
class JavaObject {
  public:
    JavaObject() = default;
    ~JavaObject() { Release(); }
    JavaObject(JavaObject&& other) noexcept { *this = std::move(other); }
    JavaObject& operator=(JavaObject&& other) noexcept;
    JavaObject(const JavaObject&) = delete;
    JavaObject& operator=(const JavaObject&) = delete;

    explicit operator bool() const { return id_ != 0; }
    uint64_t id() const { return id_; }
    // The class the object was declared as when it was made or returned.
    const std::string& className() const { return className_; }

    // Releases the Java object now; the handle is empty afterwards.
    void Release() noexcept;

  private:
    friend class JavaInterop;
    JavaObject(JavaInterop* owner, uint64_t id, std::string className);

    JavaInterop* owner_ = nullptr;
    std::weak_ptr<void> ownerAlive_;
    uint64_t id_ = 0;
    std::string className_;
};

// A null argument of a declared class, for a signature that needs its type.
struct JavaNull {
    std::string className;
};

// One argument of a Java call. Texts are java.lang.String; an object goes
// by its handle, which must outlive the call.
using JavaArg = std::variant<bool, int32_t, int64_t, std::string, const JavaObject*, JavaNull>;
using JavaArgs = std::vector<JavaArg>;

// What a Java call returned: nothing (void or null), a value, a text or a
// new object handle.
using JavaValue = std::variant<std::monostate, bool, int32_t, int64_t, std::string, JavaObject>;

// Calls into Java: the current activity, new objects, instance and static
// methods. Each call names the return type so that the method's signature
// can be found. A call that fails (no Java runtime, a missing class or
// method, an exception thrown on the Java side) gives an Error whose text
// names the call. Used on the main thread.
class JavaInterop : public Service {
  public:
    JavaInterop() = default;
    ~JavaInterop() override = default;

    // The activity the app runs in.
    virtual Result<JavaObject> CurrentActivity() = 0;
    virtual Result<JavaObject> NewObject(std::string_view className, const JavaArgs& args) = 0;
    virtual Result<JavaValue> Call(const JavaObject& target, std::string_view method,
                                   const JavaType& returns, const JavaArgs& args) = 0;
    virtual Result<JavaValue> CallStatic(std::string_view className, std::string_view method,
                                         const JavaType& returns, const JavaArgs& args) = 0;

    // Typed forms: the result, or a BadData error when the call gave none
    // ("getPackageName returned no text").
    Result<std::string> CallText(const JavaObject& target, std::string_view method,
                                 const JavaArgs& args);
    Result<JavaObject> CallObject(const JavaObject& target, std::string_view method,
                                  const std::string& returnClass, const JavaArgs& args);
    Result<JavaObject> CallStaticObject(std::string_view className, std::string_view method,
                                        const std::string& returnClass, const JavaArgs& args);

  protected:
    // A handle for an object that the implementation holds under `id` (not 0).
    JavaObject Adopt(uint64_t id, std::string className);
    // Lets go of the object behind a handle; called once per handle.
    virtual void ReleaseObject(uint64_t id) noexcept = 0;

  private:
    friend class JavaObject;
    LifeToken life_;
};

// The desktop has no Java runtime: every call fails saying so, as
// Unsupported.
class NoJavaRuntime : public JavaInterop {
  public:
    Result<JavaObject> CurrentActivity() override;
    Result<JavaObject> NewObject(std::string_view className, const JavaArgs& args) override;
    Result<JavaValue> Call(const JavaObject& target, std::string_view method,
                           const JavaType& returns, const JavaArgs& args) override;
    Result<JavaValue> CallStatic(std::string_view className, std::string_view method,
                                 const JavaType& returns, const JavaArgs& args) override;

  protected:
    void ReleaseObject(uint64_t) noexcept override {}
};

// A Java interface implemented here: the Java side calls its methods by
// name, with text arguments.
class JavaProxy {
  public:
    explicit JavaProxy(std::string javaInterface) : javaInterface_(std::move(javaInterface)) {}
    virtual ~JavaProxy() = default;
    // Its methods may hold the proxy itself: it stays where it was made.
    JavaProxy(const JavaProxy&) = delete;
    JavaProxy& operator=(const JavaProxy&) = delete;

    const std::string& javaInterface() const { return javaInterface_; }
    // Runs the method of that name; false when the proxy has no such method.
    bool Invoke(std::string_view method, const std::vector<std::string>& args);
    bool Implements(std::string_view method) const;

  protected:
    void Define(std::string method, std::function<void(const std::vector<std::string>&)> body);

  private:
    std::string javaInterface_;
    std::map<std::string, std::function<void(const std::vector<std::string>&)>, std::less<>>
        methods_;
};

// The running engine's Java interop.
JavaInterop& java();

}  // namespace engine
