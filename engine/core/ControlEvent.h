#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"
#include "engine/core/Value.h"

namespace engine {

class Component;
class SceneLoadContext;

// One call that a scene binds to a control's event: an operation of a
// component, by name, with an optional argument.
struct EventBinding {
    Ref<Component> target;
    std::string operation;
    Value argument;
};

// A control's event (a button's press, a slider's press or release): the
// calls bound in the scene, then the listeners added in code, in order.
class ControlEvent {
  public:
    void AddBinding(EventBinding binding) { bindings_.push_back(std::move(binding)); }
    // Code of the engine's own controls (a drawn dialog's buttons).
    void AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

    // A binding whose target is gone is skipped; an exception from one call
    // is reported and the others still run.
    void Invoke() const;

  private:
    std::vector<EventBinding> bindings_;
    std::vector<std::function<void()>> listeners_;
};

// Scene form: a list of {"target": PATH, "component": TYPE, "operation": NAME,
// "argument": {"object": PATH} | number | text | boolean}.
template <>
struct FieldCodec<ControlEvent> {
    static void Read(const nlohmann::json& j, ControlEvent& out, SceneLoadContext& ctx);
};

}  // namespace engine
