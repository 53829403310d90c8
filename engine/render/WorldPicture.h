#pragma once

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

// A picture placed in the world, drawn through every camera: centred on its
// object's world position, `size` world units large times the object's scale.
// Without a picture it is a plain rectangle of `color`.
class WorldPicture : public Component {
  public:
    std::string picture;
    Color color;
    Vec2 size{1, 1};
    // Higher orders draw on top; equal orders keep the scene's order.
    int drawOrder = 0;

    static void Reflect(TypeBuilder<WorldPicture>& b);
};

}  // namespace engine
