#pragma once

#include "engine/core/ControlEvent.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/PressableControl.h"

namespace engine {

// Runs `onClick` when a pointer that went down on the button is released
// over it while the button is pressable. Its look is the state tint
// applied to the drawn controls on its object (usually an Image).
//
// With `longPressSeconds` above 0, a press held that long (engine time)
// runs `onLongPress` once, while the pointer is still down, and its release
// then clicks nothing: a tile that opens on a tap can offer more on a hold.
class Button : public PressableControl {
  public:
    ControlEvent onClick;
    double longPressSeconds = 0;
    ControlEvent onLongPress;

    void OnPointerDown(const PointerInfo& p) override;
    void OnPointerUp(const PointerInfo& p, bool inside) override;
    void OnPointerCancel() override;

    static void Reflect(TypeBuilder<Button>& b);

  protected:
    void Update() override;
    // Only a held press that may become a long one needs frames of its own.
    UpdateNeed FramesNeeded() const override {
        return pressed_ && !longPressed_ && longPressSeconds > 0 ? UpdateNeed::EveryFrame
                                                                 : UpdateNeed::WhenFramesRun;
    }

  private:
    double pressedAt_ = 0;
    bool longPressed_ = false;  // the held press ran onLongPress
};

}  // namespace engine
