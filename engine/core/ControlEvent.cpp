/*
 * Reads an event's calls from a scene file and runs them when the control fires. Reading resolves
 * the target path to a component and checks that the operation exists, but the binding keeps the
 * operation's name, which Invoke looks up again on the target's type for each call. Code after a
 * ctx.Fail relies on it not returning, since it goes on to use what was just checked.
 */
#include "engine/core/ControlEvent.h"

#include <nlohmann/json.hpp>

#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/SceneLoadContext.h"
#include "engine/core/SceneObject.h"

namespace engine {

void ControlEvent::Invoke() const {
    // Copies, so that a call may change the bindings of this very event.
    auto bindings = bindings_;
    // A listener that is added while this event runs is first called by the next Invoke.
    auto listeners = listeners_;
    for (auto& b : bindings) {
        // The target is resolved just before its own call, not up front, so the effect of earlier
        // calls on it is seen.
        Component* target = b.target.Get();
        if (!target || !target->Type())
            continue;
        const OperationInfo* op = target->Type()->Operation(b.operation);
        if (!op)
            continue;
        // The try block sits inside the loop so that a throwing operation ends its own call and
        // not the whole event.
        try {
            op->invoke(*target, b.argument);
        } catch (const std::exception& e) {
            Engine::ReportFailure("exception in " + target->TypeName() + "." + b.operation + ": " +
                                  e.what());
        } catch (...) {
            Engine::ReportFailure("exception in " + target->TypeName() + "." + b.operation);
        }
    }
    for (auto& l : listeners) {
        try {
            l();
        } catch (const std::exception& e) {
            Engine::ReportFailure(std::string("exception in an event listener: ") + e.what());
        } catch (...) {
            Engine::ReportFailure("exception in an event listener");
        }
    }
}

// The calls are gathered in a local event that replaces the old one as a whole at the end. That
// also drops listeners added to `out` before the read, so code has to add its listeners
// afterwards.
void FieldCodec<ControlEvent>::Read(const nlohmann::json& j, ControlEvent& out,
                                    SceneLoadContext& ctx) {
    if (!j.is_array())
        ctx.Fail("expected a list of calls");
    ControlEvent event;
    for (auto& call : j) {
        if (!call.is_object())
            ctx.Fail("expected a call {target, component, operation}");
        // Unknown keys are refused so that a misspelt "argument" fails the load instead of
        // silently calling the operation without one.
        for (auto& [key, _] : call.items()) {
            if (key != "target" && key != "component" && key != "operation" && key != "argument") {
                ctx.Fail("unknown key '" + key + "' in a call");
            }
        }
        if (!call.contains("target") || !call["target"].is_string())
            ctx.Fail("a call needs a target path");
        if (!call.contains("component") || !call["component"].is_string()) {
            ctx.Fail("a call needs a component type");
        }
        if (!call.contains("operation") || !call["operation"].is_string()) {
            ctx.Fail("a call needs an operation");
        }
        const std::string targetPath = call["target"].get<std::string>();
        const std::string typeName = call["component"].get<std::string>();
        const std::string opName = call["operation"].get<std::string>();
        SceneObject& target = ctx.RequireObject(targetPath);
        const TypeInfo* type = ctx.Registry().Find(typeName);
        if (!type)
            ctx.Fail("unknown component '" + typeName + "'");
        Component* component = nullptr;
        // Types are compared by identity, so a component registered under a derived type does not
        // match its base's name. If the object carries several of the type, the first one is
        // bound.
        for (size_t i = 0; i < target.componentCount(); ++i) {
            Component* c = target.ComponentAt(i);
            if (c->Type() == type) {
                component = c;
                break;
            }
        }
        if (!component)
            ctx.Fail("object '" + targetPath + "' has no component '" + typeName + "'");
        // Checked at load because Invoke skips an operation it cannot find without reporting
        // anything.
        if (!type->Operation(opName))
            ctx.Fail("unknown operation '" + opName + "' of " + typeName);

        EventBinding binding;
        binding.target.Reset(component);
        binding.operation = opName;
        // A missing argument and an explicit null both leave the binding's default Value.
        if (call.contains("argument")) {
            const auto& a = call["argument"];
            if (a.is_object()) {
                // The size test rejects further keys beside "object".
                if (!a.contains("object") || !a["object"].is_string() || a.size() != 1) {
                    ctx.Fail("an object argument is {\"object\": PATH}");
                }
                binding.argument = Value(&ctx.RequireObject(a["object"].get<std::string>()));
            } else if (a.is_boolean()) {
                // The integer test must come before the general number test, which integers pass
                // too: 3 is stored as an int64_t, while 3.0 falls through and is stored as a
                // double.
                binding.argument = Value(a.get<bool>());
            } else if (a.is_number_integer()) {
                binding.argument = Value(a.get<int64_t>());
            } else if (a.is_number()) {
                binding.argument = Value(a.get<double>());
            } else if (a.is_string()) {
                binding.argument = Value(a.get<std::string>());
            } else if (!a.is_null()) {
                ctx.Fail("unsupported argument");
            }
        }
        event.AddBinding(std::move(binding));
    }
    out = std::move(event);
}

}  // namespace engine
