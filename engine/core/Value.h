#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "engine/core/Ref.h"

namespace engine {

class SceneObject;

// The one argument of an operation that a control calls, or of a routine
// started by name: nothing, a boolean, a number, a text or a scene object.
class Value {
  public:
    using Storage =
        std::variant<std::monostate, bool, int64_t, double, std::string, Ref<SceneObject>>;

    Value() = default;
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<int64_t>(i)) {}
    Value(int64_t i) : v_(i) {}
    Value(double d) : v_(d) {}
    Value(float f) : v_(static_cast<double>(f)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(SceneObject* o) : v_(Ref<SceneObject>(o)) {}
    Value(Ref<SceneObject> o) : v_(std::move(o)) {}

    bool IsObject() const { return std::holds_alternative<Ref<SceneObject>>(v_); }
    bool IsNumber() const {
        return std::holds_alternative<int64_t>(v_) || std::holds_alternative<double>(v_);
    }

    // Conversions used by operation adapters; a mismatch gives the type's zero.
    SceneObject* AsObject() const;
    int64_t AsInt() const;
    double AsDouble() const;
    bool AsBool() const;
    std::string AsText() const;

  private:
    Storage v_;
};

}  // namespace engine
