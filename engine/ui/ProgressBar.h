#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/UiDrawable.h"

namespace engine {

// A bar filled from the left. It holds a whole-number current value within
// its minimum and maximum, and a fill fraction from 0 to 1. Setting the
// current value also sets the fill to the value's place in the range;
// setting the fill leaves the current value alone.
class ProgressBar : public Component, public UiDrawable {
  public:
    Color backgroundColor{0.2f, 0.2f, 0.2f, 1};
    Color fillColor{0.2f, 0.7f, 0.3f, 1};
    bool catchesPresses = false;

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    // A range with maximum below minimum is taken as [minimum, minimum].
    void SetRange(int minimum, int maximum);
    void SetMinimum(int minimum) { SetRange(minimum, maximum_); }
    void SetMaximum(int maximum) { SetRange(minimum_, maximum); }

    int currentValue() const { return current_; }
    // Held within the range.
    void SetCurrentValue(int value);
    // Changes the current value by `delta`, held within the range.
    void ChangeValue(int delta);

    float fillAmount() const { return fill_; }
    // Held within 0 to 1; a value that is not a number counts as 0.
    void SetFillAmount(float fraction);

    void DrawUi(Renderer& renderer, const UiDrawArgs& args) override;
    bool CatchesPresses() const override { return catchesPresses; }

    static void Reflect(TypeBuilder<ProgressBar>& b);

  private:
    int minimum_ = 0;
    int maximum_ = 100;
    int current_ = 0;
    float fill_ = 0;
};

}  // namespace engine
