#pragma once

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"
#include "engine/render/Camera.h"

namespace engine {

// The root of a screen-space layout designed at a reference resolution and
// scaled to the screen: the scale is the smaller of the two ratios, so the
// whole design stays visible and the longer side gains room. With a camera
// it fills that camera's viewport instead of the whole screen.
class Canvas : public Component {
  public:
    float referenceWidth = 1920;
    float referenceHeight = 1080;
    // Canvases draw in rising order; the last one drawn takes the pointer
    // first. Canvases of objects kept across loads draw over all others.
    int sortOrder = 0;
    Ref<Camera> camera;

    static void Reflect(TypeBuilder<Canvas>& b);
};

}  // namespace engine
