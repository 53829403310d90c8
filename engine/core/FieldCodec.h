/*
 * Turns JSON values into typed fields, with the codec picked at compile time by template
 * specialization. Each Read defined here checks the JSON form first, reports a mismatch through
 * ctx.Fail and assigns `out` after the checks; the code relies on Fail not returning. Lists hand
 * each element to the codec of their element type, so nested lists work too. Enumeration names and
 * object paths are resolved through the load context, so they must be known to it when the field
 * is read.
 */
#pragma once

// The scene-file forms of field values. A field's C++ type picks its codec:
//   numbers and booleans   JSON numbers and literals
//   texts                  JSON texts
//   enumerations           the value's registered name, as a text
//   Vec2, Vec3             [x, y] and [x, y, z]
//   Color                  [r, g, b, a] with channels 0 to 1, or "#RRGGBB[AA]"
//   Ref<SceneObject>       the object's path from a root, or null
//   Ref<SomeComponent>     the path of the object that carries the component
//   std::vector<T>         a JSON array of T's form

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneLoadContext.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

// Numbers are not taken as booleans: 0 and 1 fail here. The arithmetic codec below excludes bool
// so that the two do not overlap.
template <>
struct FieldCodec<bool> {
    static void Read(const nlohmann::json& j, bool& out, SceneLoadContext& ctx) {
        if (!j.is_boolean())
            ctx.Fail("expected true or false");
        out = j.get<bool>();
    }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static void Read(const nlohmann::json& j, T& out, SceneLoadContext& ctx) {
        if (!j.is_number())
            ctx.Fail("expected a number");
        if constexpr (std::is_integral_v<T>) {
            // This goes by how the number is stored, not by its value: 2.0 is a floating-point
            // number in JSON and fails for an integer field.
            if (!j.is_number_integer())
                ctx.Fail("expected a whole number");
            // Checked before the conversion, which would wrap silently.
            const bool fits =
                j.is_number_unsigned()
                    ? j.get<unsigned long long>() <=
                          static_cast<unsigned long long>(std::numeric_limits<T>::max())
                    : std::in_range<T>(j.get<long long>());
            if (!fits)
                ctx.Fail("number " + j.dump() + " is out of range");
        } else {
            const double v = j.get<double>();
            // lowest() is the most negative value, whereas min() would be the smallest positive
            // one for a floating type. For a float field 1e39 fails, as the maximum is about
            // 3.4e38.
            if (v > static_cast<double>(std::numeric_limits<T>::max()) ||
                v < static_cast<double>(std::numeric_limits<T>::lowest())) {
                ctx.Fail("number " + j.dump() + " is out of range");
            }
        }
        out = j.get<T>();
    }
};

template <>
struct FieldCodec<std::string> {
    static void Read(const nlohmann::json& j, std::string& out, SceneLoadContext& ctx) {
        if (!j.is_string())
            ctx.Fail("expected a text");
        out = j.get<std::string>();
    }
};

// Values are accepted by name and not by number, so the enumeration has to be registered before a
// scene that uses it is read.
template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static void Read(const nlohmann::json& j, E& out, SceneLoadContext& ctx) {
        if (!j.is_string())
            ctx.Fail("expected the name of an enumeration value");
        long long v = 0;
        if (!ctx.Registry().EnumValue(typeid(E), j.get<std::string>(), v)) {
            ctx.Fail("unknown enumeration value '" + j.get<std::string>() + "'");
        }
        out = static_cast<E>(v);
    }
};

template <>
struct FieldCodec<Vec2> {
    static void Read(const nlohmann::json& j, Vec2& out, SceneLoadContext& ctx) {
        // The order matters: the array and size tests guard the indexing after them.
        if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) {
            ctx.Fail("expected [x, y]");
        }
        out = {j[0].get<float>(), j[1].get<float>()};
    }
};

template <>
struct FieldCodec<Vec3> {
    static void Read(const nlohmann::json& j, Vec3& out, SceneLoadContext& ctx) {
        // Two numbers are accepted as well and leave z at 0, so [4, 5] reads as (4, 5, 0).
        if (!j.is_array() || (j.size() != 3 && j.size() != 2))
            ctx.Fail("expected [x, y, z]");
        for (auto& e : j) {
            if (!e.is_number())
                ctx.Fail("expected [x, y, z]");
        }
        out = {j[0].get<float>(), j[1].get<float>(), j.size() == 3 ? j[2].get<float>() : 0.0f};
    }
};

template <>
struct FieldCodec<Color> {
    static void Read(const nlohmann::json& j, Color& out, SceneLoadContext& ctx);
};

template <>
struct FieldCodec<Ref<SceneObject>> {
    static void Read(const nlohmann::json& j, Ref<SceneObject>& out, SceneLoadContext& ctx) {
        if (j.is_null()) {
            out.Reset();
            return;
        }
        if (!j.is_string())
            ctx.Fail("expected an object path");
        out.Reset(&ctx.RequireObject(j.get<std::string>()));
    }
};

// The component is found by its C++ type T, not by a registered type name. T must be a complete
// type where this codec is used, since is_base_of needs its definition; a forward declaration is
// not enough.
template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static void Read(const nlohmann::json& j, Ref<T>& out, SceneLoadContext& ctx) {
        if (j.is_null()) {
            out.Reset();
            return;
        }
        if (!j.is_string())
            ctx.Fail("expected the path of an object with the component");
        SceneObject& o = ctx.RequireObject(j.get<std::string>());
        T* c = o.FindComponent<T>();
        if (!c)
            ctx.Fail("object '" + j.get<std::string>() + "' has no matching component");
        out.Reset(c);
    }
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static void Read(const nlohmann::json& j, std::vector<T>& out, SceneLoadContext& ctx) {
        if (!j.is_array())
            ctx.Fail("expected a list");
        // Elements are collected apart and then moved into place, so the list replaces the field's
        // former contents rather than adding to them, and an empty array clears it. T needs a
        // default value, because each codec fills an existing object.
        std::vector<T> items;
        items.reserve(j.size());
        for (auto& e : j) {
            T item{};
            FieldCodec<T>::Read(e, item, ctx);
            items.push_back(std::move(item));
        }
        out = std::move(items);
    }
};

}  // namespace engine
