#pragma once

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/UiDrawable.h"

namespace engine {

// A picture from the packaged resources stretched over the rectangle, or a
// plain rectangle of `color` without one; the picture is tinted by `color`.
class Image : public Component, public UiDrawable {
  public:
    std::string picture;
    Color color;
    bool raycastTarget = true;

    void DrawUi(Renderer& renderer, const UiDrawArgs& args) override;
    bool RaycastTarget() const override { return raycastTarget; }

    static void Reflect(TypeBuilder<Image>& b);
};

}  // namespace engine
