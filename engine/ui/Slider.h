#pragma once

#include "engine/core/ControlEvent.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/PressableControl.h"
#include "engine/ui/UiDrawable.h"

namespace engine {

// A horizontal slider with a value from 0 to 1, drawn as a track, a fill
// up to the value and a handle. A press sets the value under the pointer
// and runs `onPointerDown`; dragging follows the pointer; the release runs
// `onPointerUp`. `onSlide` runs whenever the pointer changes the value.
class Slider : public PressableControl, public UiDrawable {
  public:
    ControlEvent onPointerDown;
    ControlEvent onPointerUp;
    ControlEvent onSlide;
    Color backgroundColor{0.25f, 0.25f, 0.25f, 1};
    Color fillColor{0.3f, 0.6f, 1.0f, 1};
    Color handleColor{1, 1, 1, 1};

    float value() const { return value_; }
    // Held within 0 to 1; runs no event (code sets it, as the player's position does).
    void SetValue(float value);

    void OnPointerDown(const PointerInfo& p) override;
    void OnPointerDrag(const PointerInfo& p) override;
    void OnPointerUp(const PointerInfo& p, bool inside) override;

    void DrawUi(Renderer& renderer, const UiDrawArgs& args) override;
    bool CatchesPresses() const override { return true; }

    static void Reflect(TypeBuilder<Slider>& b);

  private:
    void FollowPointer(const PointerInfo& p);
    float value_ = 0;
};

}  // namespace engine
