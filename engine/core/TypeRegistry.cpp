/*
 * Finds component types by registered name or by C++ type and stamps components with the result.
 * Both maps lead to the same TypeInfo: the name map owns it, the type map only points to it. A
 * failed lookup answers null or false and changes nothing.
 */
#include "engine/core/TypeRegistry.h"

#include "engine/core/Component.h"

namespace engine {

const FieldInfo* TypeInfo::Field(std::string_view n) const {
    auto it = fields.find(n);
    return it == fields.end() ? nullptr : &it->second;
}

const OperationInfo* TypeInfo::Operation(std::string_view n) const {
    auto it = operations.find(n);
    return it == operations.end() ? nullptr : &it->second;
}

const RoutineInfo* TypeInfo::RoutineNamed(std::string_view n) const {
    auto it = routines.find(n);
    return it == routines.end() ? nullptr : &it->second;
}

TypeRegistry& TypeRegistry::Global() {
    static TypeRegistry registry;
    return registry;
}

TypeInfo& TypeRegistry::Insert(std::string name, std::type_index type) {
    auto info = std::make_unique<TypeInfo>();
    info->name = name;
    info->type = type;
    TypeInfo* raw = info.get();
    // The entry lives on the heap, so pointers to it, such as a component's type_, hold while the
    // maps grow.
    byName_[name] = std::move(info);
    byType_[type] = raw;
    return *raw;
}

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second.get();
}

bool TypeRegistry::AllowInContent(std::string_view name) {
    auto it = byName_.find(name);
    if (it == byName_.end())
        return false;
    it->second->allowedInContent = true;
    return true;
}

const TypeInfo* TypeRegistry::Find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

// On false, out keeps its old value; if a name is listed twice, the first entry wins.
bool TypeRegistry::EnumValue(std::type_index type, std::string_view name, long long& out) const {
    auto it = enums_.find(type);
    if (it == enums_.end())
        return false;
    for (auto& [n, v] : it->second) {
        if (n == name) {
            out = v;
            return true;
        }
    }
    return false;
}

std::unique_ptr<Component> TypeRegistry::Create(const TypeInfo& info) const {
    // The type must have a create function; abstract types have none, and calling an empty one
    // throws.
    auto c = info.create();
    c->type_ = &info;
    c->hasUpdate_ = info.hasUpdate;
    return c;
}

void TypeRegistry::Stamp(Component& component) const {
    // typeid on the reference gives the most derived class. An unregistered one leaves the
    // component as it was.
    if (auto* info = Find(typeid(component))) {
        component.type_ = info;
        component.hasUpdate_ = info->hasUpdate;
    }
}

}  // namespace engine
