// The controls that take the pointer.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"

namespace engine {

Color PressableControl::StateTint() const {
    // Checked before the press, so a control disabled while held shows the disabled look at once.
    if (!TakesPresses())
        return disabledColor;
    return pressed_ ? pressedColor : normalColor;
}

// Hiding ends the press; otherwise the control would still look held when it is shown again.
void PressableControl::OnHidden() {
    pressed_ = false;
}

void Button::OnPointerDown(const PointerInfo& p) {
    PressableControl::OnPointerDown(p);
    // Update measures the hold from this moment on the engine clock.
    pressedAt_ = Engine::Current().time().time;
    longPressed_ = false;
}

void Button::OnPointerUp(const PointerInfo& p, bool inside) {
    // The base clears pressed_ first, so click listeners already see the button released.
    PressableControl::OnPointerUp(p, inside);
    // The hold did the press's work already.
    if (std::exchange(longPressed_, false))
        return;
    // Asked again at the release, because the button may have been disabled while it was held.
    if (inside && TakesPresses())
        onClick.Invoke();
}

void Button::OnPointerCancel() {
    PressableControl::OnPointerCancel();
    longPressed_ = false;
}

void Button::Update() {
    // The comparison is written so that a NaN duration counts as no long press.
    if (!pressed_ || longPressed_ || !(longPressSeconds > 0) || !TakesPresses())
        return;
    // The clock is a sum of frame steps and may fall a rounding short of the due time; the slack
    // lets that frame count.
    if (Engine::Current().time().time - pressedAt_ >= longPressSeconds - 1e-9) {
        // Set before the listeners run: it keeps the hold from firing again, makes the release
        // skip the click, and ends the need for every frame.
        longPressed_ = true;
        onLongPress.Invoke();
    }
}

void Button::Reflect(TypeBuilder<Button>& b) {
    // These members belong to the base class, so their pointers have its type; naming the value
    // type lets them convert to Button's.
    b.Field<bool>("pressable", &Button::pressable)
        .Field<Color>("normalColor", &Button::normalColor)
        .Field<Color>("pressedColor", &Button::pressedColor)
        .Field<Color>("disabledColor", &Button::disabledColor)
        .Field("onClick", &Button::onClick)
        .Field("longPressSeconds", &Button::longPressSeconds)
        .Field("onLongPress", &Button::onLongPress);
}

// Changes the value without running onSlide; only following the pointer does that. NaN becomes 0,
// since std::clamp would let it through.
void Slider::SetValue(float value) {
    value_ = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

void Slider::FollowPointer(const PointerInfo& p) {
    if (p.rect.width <= 0)
        return;
    const float before = value_;
    // On a track from x 100, 400 wide, a pointer at 200 gives 0.25. Past either end the value
    // stays at 0 or 1, so onSlide is not repeated there.
    SetValue((p.position.x - p.rect.x) / p.rect.width);
    if (value_ != before)
        onSlide.Invoke();
}

void Slider::OnPointerDown(const PointerInfo& p) {
    PressableControl::OnPointerDown(p);
    // The value jumps to the pointer first, so onPointerDown listeners read the new one, after any
    // onSlide.
    FollowPointer(p);
    onPointerDown.Invoke();
}

void Slider::OnPointerDrag(const PointerInfo& p) {
    FollowPointer(p);
}

void Slider::OnPointerUp(const PointerInfo& p, bool inside) {
    PressableControl::OnPointerUp(p, inside);
    // The release belongs to the press wherever it happens.
    onPointerUp.Invoke();
}

void Slider::DrawUi(Renderer& renderer, const UiDrawArgs& args) {
    const Color tint = TakesPresses() ? normalColor : disabledColor;
    const Rect& r = args.rect;
    // The track is centred in height: a slider 40 high gets a track of 14, starting 13 down.
    const float trackH = std::max(2.0f, r.height * 0.35f);
    const Rect track{r.x, r.y + (r.height - trackH) * 0.5f, r.width, trackH};
    renderer.FillRect(track, Multiply(backgroundColor, tint));
    Rect fill = track;
    fill.width = track.width * value_;
    renderer.FillRect(fill, Multiply(fillColor, tint));
    const float handleW = std::max(4.0f, r.height * 0.6f);
    // The handle is centred on the value, so at 0 and 1 half of it sticks out of the rectangle.
    const Rect handle{r.x + r.width * value_ - handleW * 0.5f, r.y, handleW, r.height};
    renderer.FillRect(handle, Multiply(handleColor, tint));
}

void Slider::Reflect(TypeBuilder<Slider>& b) {
    b.Field<bool>("pressable", &Slider::pressable)
        .Property("value", &Slider::SetValue)
        .Field("backgroundColor", &Slider::backgroundColor)
        .Field("fillColor", &Slider::fillColor)
        .Field("handleColor", &Slider::handleColor)
        .Field<Color>("normalColor", &Slider::normalColor)
        .Field<Color>("disabledColor", &Slider::disabledColor)
        .Field("onPointerDown", &Slider::onPointerDown)
        .Field("onPointerUp", &Slider::onPointerUp)
        .Field("onSlide", &Slider::onSlide)
        .Operation("SetValue", &Slider::SetValue);
}

}  // namespace engine
