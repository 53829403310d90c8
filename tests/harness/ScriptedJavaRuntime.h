#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/JavaInterop.h"

namespace engine {

// A Java runtime played by a test: it hands out objects, answers calls with
// set results (default: an empty text, a new object of the declared class,
// nothing), records every call, can fail at a chosen one, and counts the
// objects not yet released. A call on a released object is a bug of the
// caller: it throws std::logic_error.
class ScriptedJavaRuntime : public JavaInterop {
  public:
    Result<JavaObject> CurrentActivity() override;
    Result<JavaObject> NewObject(std::string_view className, const JavaArgs& args) override;
    Result<JavaValue> Call(const JavaObject& target, std::string_view method,
                           const JavaType& returns, const JavaArgs& args) override;
    Result<JavaValue> CallStatic(std::string_view className, std::string_view method,
                                 const JavaType& returns, const JavaArgs& args) override;

    // The text that calls of `method` return.
    void SetText(std::string method, std::string text) {
        texts_[std::move(method)] = std::move(text);
    }
    // The call named `name` ("getPackageName", "new android.content.Intent",
    // "android.net.Uri.fromParts", "currentActivity") fails as a Java
    // exception would: a Refused error "Java exception in NAME(ARGS)".
    void FailAt(std::string name) { failAt_ = std::move(name); }

    // Every call in order, as "name(arg, ...)"; objects as "Class#id".
    const std::vector<std::string>& Calls() const { return calls_; }
    size_t LiveObjects() const { return live_.size(); }
    size_t ReleasedObjects() const { return released_; }

  protected:
    void ReleaseObject(uint64_t id) noexcept override;

  private:
    // Records the call; the error when it is the one to fail.
    std::optional<Error> Record(const std::string& name, const JavaArgs& args);
    JavaObject Make(std::string className);

    std::map<std::string, std::string> texts_;
    std::string failAt_;
    std::vector<std::string> calls_;
    std::map<uint64_t, std::string> live_;
    uint64_t nextId_ = 1;
    size_t released_ = 0;
};

}  // namespace engine
