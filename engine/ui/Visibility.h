#pragma once

#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

// Lets a control show or hide an object: its operations switch the object
// that carries this component on and off, also while it is hidden.
class Visibility : public Component {
  public:
    void Show();
    void Hide();

    static void Reflect(TypeBuilder<Visibility>& b);
};

}  // namespace engine
