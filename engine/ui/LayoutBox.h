#pragma once

#include "engine/core/Component.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Math.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

// Where a control sits inside its parent's rectangle, in canvas units
// (reference pixels, y up). The anchors are fractions of the parent's
// rectangle; equal anchors pin a point, different ones stretch. `size` is
// added to the anchors' span. The object's local position moves the pivot
// away from the anchors; its local scale scales the rectangle and its
// children around the pivot. An object without one fills its parent.
class LayoutBox : public Component {
  public:
    // Layouts are made again only when something they come from changed:
    // assigning one of these says so, as moving an object does.
    template <class T>
    class Placing {
      public:
        Placing(T value) : value_(value) {}
        Placing& operator=(const T& value) {
            value_ = value;
            SceneObject::NotePlacementChanged();
            return *this;
        }
        Placing& operator=(const Placing& other) { return *this = other.value_; }
        operator const T&() const { return value_; }
        const T& get() const { return value_; }

      private:
        T value_;
    };

    Placing<Vec2> anchorMin{Vec2{0.5f, 0.5f}};
    Placing<Vec2> anchorMax{Vec2{0.5f, 0.5f}};
    Placing<Vec2> pivot{Vec2{0.5f, 0.5f}};
    Placing<Vec2> size{Vec2{100, 100}};

    static void Reflect(TypeBuilder<LayoutBox>& b);
};

template <class T>
struct FieldCodec<LayoutBox::Placing<T>> {
    static void Read(const nlohmann::json& j, LayoutBox::Placing<T>& out, SceneLoadContext& ctx) {
        T value = out;
        FieldCodec<T>::Read(j, value, ctx);
        out = value;
    }
};

}  // namespace engine
