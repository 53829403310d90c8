#pragma once

#include <string>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/TypeRegistry.h"
#include "engine/render/TextRenderer.h"
#include "engine/ui/UiDrawable.h"

namespace engine {

// A UTF-8 label. "<b>" and "</b>" mark bold stretches. Words wrap at the
// rectangle's width unless `wrap` is None; the text is placed in the
// rectangle by `alignment`. `fontSize` is in canvas units. With `fit`
// Shrink, a text too large for the rectangle is drawn smaller.
class Text : public Component, public UiDrawable {
  public:
    std::string text;
    int fontSize = 32;
    Color color{0, 0, 0, 1};
    TextAlignment alignment = TextAlignment::UpperLeft;
    TextWrap wrap = TextWrap::Words;
    TextFit fit = TextFit::Overflow;
    bool catchesPresses = false;

    void DrawUi(Renderer& renderer, const UiDrawArgs& args) override;
    bool CatchesPresses() const override { return catchesPresses; }

    static void Reflect(TypeBuilder<Text>& b);
};

}  // namespace engine
