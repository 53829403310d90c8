/*
 * Ties a component to its object, its registered type and the running engine's scheduler. The
 * lookup by name and the unnamed start both lead into the StartRoutine that takes a name and a
 * routine, which checks the object before the scheduler gets the work. Both object_ and type_ may
 * be null, so they are tested before use.
 */
#include "engine/core/Component.h"

#include <cxxabi.h>

#include "engine/core/Engine.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

Component::Component() = default;
Component::~Component() = default;

// The flag changes before the manager is told, so its handler already reads the new state. Setting
// the same value again notifies nobody.
void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    if (object_) {
        if (SceneManager* m = object_->Manager())
            m->OnComponentEnabledChanged(*this);
    }
}

bool Component::IsEnabledAndShown() const {
    return enabled_ && object_ && object_->isShown();
}

std::string Component::TypeName() const {
    if (type_)
        return type_->name;
    int status = 0;
    // __cxa_demangle allocates with malloc, so the buffer must go back through free, not delete.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : typeid(*this).name();
    // "engine::Slider" has its last "::" at 6, so the text from 8 on, "Slider", is returned.
    auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

RoutineHandle Component::StartRoutine(Routine routine) {
    return StartRoutine(std::string(), std::move(routine));
}

RoutineHandle Component::StartRoutine(std::string name, Routine routine) {
    // The enabled flag is not part of this test: a disabled component on a shown object passes it.
    if (!object_ || !object_->isShown()) {
        // Nobody gets the failure back (the handle is empty), so it is counted.
        Engine::ReportFailure("cannot start routine '" + name + "' of " + TypeName() +
                              ": its object \"" +
                              (object_ ? object_->name() : std::string("?")) + "\" is not active");
        return {};
    }
    return Engine::Current().routines().Start(this, std::move(name), std::move(routine));
}

RoutineHandle Component::StartRoutine(std::string_view name, const Value& argument) {
    const RoutineInfo* info = type_ ? type_->RoutineNamed(name) : nullptr;
    if (!info) {
        Engine::ReportFailure("no routine named '" + std::string(name) + "' on " + TypeName());
        return {};
    }
    // The routine is built before the called overload checks the object, so a refused start has
    // already run make.
    return StartRoutine(std::string(name), info->make(*this, argument));
}

void Component::StopRoutine(std::string_view name) {
    Engine::Current().routines().StopNamed(this, name);
}

void Component::StopRoutine(const RoutineHandle& handle) {
    Engine::Current().routines().Stop(handle);
}

void Component::StopAllRoutines() {
    Engine::Current().routines().StopAll(this);
}

}  // namespace engine
