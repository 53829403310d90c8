#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

// An orthographic view of the world. Its viewport is a rectangle in
// fractions of the screen, measured from the bottom-left corner; the screen
// outside every camera's viewport stays black.
class Camera : public Component {
  public:
    // Half the view's height in world units.
    float orthographicSize = 5.0f;
    Rect rect{0, 0, 1, 1};
    Color backgroundColor{0, 0, 0, 1};
    // Cameras draw in rising depth.
    int depth = 0;

    // The viewport in pixels of a screen, from the top-left corner.
    Rect PixelRect(int screenWidth, int screenHeight) const;

    static void Reflect(TypeBuilder<Camera>& b);
};

}  // namespace engine
