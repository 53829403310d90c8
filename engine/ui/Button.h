#pragma once

#include "engine/core/ControlEvent.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/PressableControl.h"

namespace engine {

// Runs `onClick` when a pointer that went down on the button is released
// over it while the button is pressable. Its look is the state tint
// applied to the drawn controls on its object (usually an Image).
class Button : public PressableControl {
  public:
    ControlEvent onClick;

    void OnPointerUp(const PointerInfo& p, bool inside) override;

    static void Reflect(TypeBuilder<Button>& b);
};

}  // namespace engine
