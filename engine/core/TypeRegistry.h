#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/core/Value.h"

namespace engine {

class Component;
class SceneLoadContext;

// Defined in Component.h.
template <class T>
constexpr bool HasUpdate();

// A public field that a scene file may set.
struct FieldInfo {
    std::string name;
    std::function<void(Component&, const nlohmann::json&, SceneLoadContext&)> read;
};

// An operation that a control's event may call, with at most one argument.
struct OperationInfo {
    std::string name;
    bool takesArgument = false;
    std::function<void(Component&, const Value&)> invoke;
};

// A routine that can be started by name with one argument.
struct RoutineInfo {
    std::string name;
    std::function<Routine(Component&, const Value&)> make;
};

// What the engine knows of one component type.
class TypeInfo {
  public:
    std::string name;
    std::type_index type = typeid(void);
    std::function<std::unique_ptr<Component>()> create;  // empty for abstract types
    std::map<std::string, FieldInfo, std::less<>> fields;
    std::map<std::string, OperationInfo, std::less<>> operations;
    std::map<std::string, RoutineInfo, std::less<>> routines;
    // Downloaded content (a bundle's templates) may use this type.
    bool allowedInContent = false;
    // Its class has an Update.
    bool hasUpdate = true;

    const FieldInfo* Field(std::string_view n) const;
    const OperationInfo* Operation(std::string_view n) const;
    const RoutineInfo* RoutineNamed(std::string_view n) const;
};

// Converts a scene file value into a field of type T. Specialised in core
// for numbers, texts, booleans, enumerations, vectors, colours, references
// and lists, and by other facilities for their asset types (clips, pictures).
template <class T, class Enable = void>
struct FieldCodec;

template <class T>
class TypeBuilder;

// Every component type that scenes can name, registered once by its name.
class TypeRegistry {
  public:
    static TypeRegistry& Global();

    template <class T>
    TypeInfo& Add(std::string name);

    const TypeInfo* Find(std::string_view name) const;
    const TypeInfo* Find(std::type_index type) const;

    // Names for the values of an enumeration, used by scene files.
    template <class E>
    void AddEnum(std::vector<std::pair<std::string, E>> items);
    // The value of an enumeration by name, or false when unknown.
    bool EnumValue(std::type_index type, std::string_view name, long long& out) const;

    // Lets downloaded content use the registered type of that name; false
    // when no such type is registered.
    bool AllowInContent(std::string_view name);

    // Makes a component of a registered type and stamps its type info.
    std::unique_ptr<Component> Create(const TypeInfo& info) const;
    // Stamps type info on a component made in code.
    void Stamp(Component& component) const;

  private:
    TypeInfo& Insert(std::string name, std::type_index type);
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> byName_;
    std::unordered_map<std::type_index, TypeInfo*> byType_;
    std::unordered_map<std::type_index, std::vector<std::pair<std::string, long long>>> enums_;
};

namespace detail {
template <class M>
struct MemberPointerTraits;
template <class C, class R, class... A>
struct MemberPointerTraits<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    static constexpr size_t arity = sizeof...(A);
};

// Converts an operation or routine argument to the parameter type.
template <class P>
auto ArgumentAs(const Value& v) {
    using D = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<D, SceneObject*>) {
        return v.AsObject();
    } else if constexpr (std::is_same_v<D, bool>) {
        return v.AsBool();
    } else if constexpr (std::is_enum_v<D>) {
        return static_cast<D>(v.AsInt());
    } else if constexpr (std::is_integral_v<D>) {
        return static_cast<D>(v.AsInt());
    } else if constexpr (std::is_floating_point_v<D>) {
        return static_cast<D>(v.AsDouble());
    } else if constexpr (std::is_same_v<D, std::string>) {
        return v.AsText();
    } else if constexpr (std::is_same_v<D, Value>) {
        return v;
    } else {
        static_assert(sizeof(D) == 0, "unsupported argument type");
    }
}
}  // namespace detail

// Declares the fields, operations and routines of component type T.
template <class T>
class TypeBuilder {
  public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    template <class F>
    TypeBuilder& Field(std::string name, F T::*member) {
        info_.fields[name] =
            FieldInfo{name, [member](Component& c, const nlohmann::json& j, SceneLoadContext& ctx) {
                          FieldCodec<F>::Read(j, static_cast<T&>(c).*member, ctx);
                      }};
        return *this;
    }

    // A field set through a setter, for controls whose state lives behind one.
    template <class F>
    TypeBuilder& Property(std::string name, void (T::*setter)(F)) {
        using D = std::remove_cvref_t<F>;
        info_.fields[name] =
            FieldInfo{name, [setter](Component& c, const nlohmann::json& j, SceneLoadContext& ctx) {
                          D value{};
                          FieldCodec<D>::Read(j, value, ctx);
                          (static_cast<T&>(c).*setter)(value);
                      }};
        return *this;
    }

    // A field read by a function of the type's own, for a field whose form
    // depends on where the tree comes from (a picture of a bundle).
    TypeBuilder& FieldReader(std::string name,
                             void (*read)(T&, const nlohmann::json&, SceneLoadContext&)) {
        info_.fields[name] =
            FieldInfo{name, [read](Component& c, const nlohmann::json& j, SceneLoadContext& ctx) {
                          read(static_cast<T&>(c), j, ctx);
                      }};
        return *this;
    }

    template <class M>
    TypeBuilder& Operation(std::string name, M method) {
        using Traits = detail::MemberPointerTraits<M>;
        static_assert(Traits::arity <= 1, "operations take at most one argument");
        OperationInfo op;
        op.name = name;
        op.takesArgument = Traits::arity == 1;
        op.invoke = [method](Component& c, const Value& v) { Call(static_cast<T&>(c), method, v); };
        info_.operations[name] = std::move(op);
        return *this;
    }

    template <class M>
    TypeBuilder& RoutineMethod(std::string name, M method) {
        using Traits = detail::MemberPointerTraits<M>;
        static_assert(std::is_same_v<typename Traits::Result, Routine>,
                      "a routine returns Routine");
        static_assert(Traits::arity <= 1, "routines take at most one argument");
        info_.routines[name] = RoutineInfo{name, [method](Component& c, const Value& v) {
                                               return Call(static_cast<T&>(c), method, v);
                                           }};
        return *this;
    }

    // Takes over the members that a registered base type declared.
    template <class B>
    TypeBuilder& Base() {
        const TypeInfo* base = TypeRegistry::Global().Find(typeid(B));
        if (base) {
            for (auto& [k, v] : base->fields)
                info_.fields.emplace(k, v);
            for (auto& [k, v] : base->operations)
                info_.operations.emplace(k, v);
            for (auto& [k, v] : base->routines)
                info_.routines.emplace(k, v);
        }
        return *this;
    }

  private:
    template <class C, class R>
    static R Call(T& t, R (C::*m)(), const Value&) {
        return (t.*m)();
    }
    template <class C, class R, class A>
    static R Call(T& t, R (C::*m)(A), const Value& v) {
        return (t.*m)(detail::ArgumentAs<A>(v));
    }

    TypeInfo& info_;
};

template <class T>
concept Reflectable = requires(TypeBuilder<T>& b) {
    T::Reflect(b);
};

template <class T>
TypeInfo& TypeRegistry::Add(std::string name) {
    if (auto it = byType_.find(typeid(T)); it != byType_.end())
        return *it->second;
    TypeInfo& info = Insert(std::move(name), typeid(T));
    info.hasUpdate = HasUpdate<T>();
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
        info.create = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
    }
    if constexpr (Reflectable<T>) {
        TypeBuilder<T> builder(info);
        T::Reflect(builder);
    }
    return info;
}

template <class E>
void TypeRegistry::AddEnum(std::vector<std::pair<std::string, E>> items) {
    auto& list = enums_[typeid(E)];
    list.clear();
    for (auto& [n, v] : items)
        list.emplace_back(n, static_cast<long long>(v));
}

}  // namespace engine
