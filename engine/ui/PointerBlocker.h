#pragma once

#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

// Keeps the pointer from whatever was drawn before it: a popup puts one on
// its panel so that the screen beneath gets no presses while it is shown.
// With `fullScreen` it blocks everywhere, else only inside its rectangle.
class PointerBlocker : public Component {
  public:
    bool fullScreen = true;

    static void Reflect(TypeBuilder<PointerBlocker>& b);
};

}  // namespace engine
