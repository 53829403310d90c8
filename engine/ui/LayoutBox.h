#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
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
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 size{100, 100};

    static void Reflect(TypeBuilder<LayoutBox>& b);
};

}  // namespace engine
