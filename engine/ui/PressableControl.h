#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

// The pointer as a control sees it.
struct PointerInfo {
    Vec2 position;  // screen pixels from the top-left corner
    Rect rect;      // the control's rectangle in screen pixels, this frame
    int pointerId = 0;
};

// A control that takes the pointer. It answers only while `pressable`
// is set and the component is enabled on an active object. The control
// that a pointer went down on hears that pointer's moves and its release.
class PressableControl : public Component {
  public:
    bool pressable = true;
    Color normalColor{1, 1, 1, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};

    // Pressable, enabled and on a shown object.
    bool TakesPresses() const { return pressable && IsEnabledAndShown(); }
    bool IsPressed() const { return pressed_; }
    // The tint for the look of the current state (normal, pressed, disabled).
    Color StateTint() const;

    // Called by the UI system.
    virtual void OnPointerDown(const PointerInfo& p) { pressed_ = true; }
    virtual void OnPointerDrag(const PointerInfo& p) {}
    // `inside`: released over this control, with nothing on top of it.
    virtual void OnPointerUp(const PointerInfo& p, bool inside) { pressed_ = false; }
    // The press ended without a release (the control went away or was disabled).
    virtual void OnPointerCancel() { pressed_ = false; }

  protected:
    void OnHidden() override;

    bool pressed_ = false;
};

}  // namespace engine
