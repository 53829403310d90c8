#pragma once

#include "engine/core/Math.h"

namespace engine {

class Renderer;

// Where and how a control is drawn this frame.
struct UiDrawArgs {
    Rect rect;         // screen pixels from the top-left corner
    float pixelScale;  // screen pixels per canvas unit, with the objects' scales
    Color tint;        // the state tint of a button on the same object
};

// A component that draws itself inside its object's rectangle. It draws
// only through the Renderer's calls, and what it draws follows from its
// fields and `args` alone: the renderer compares each frame's calls with the
// frame on screen and draws only when they differ, so a setter or a public
// field needs no "changed" mark (see Renderer).
class UiDrawable {
  public:
    virtual ~UiDrawable() = default;
    virtual void DrawUi(Renderer& renderer, const UiDrawArgs& args) = 0;
    // Whether a press can land on it: one that catches presses covers what
    // lies beneath.
    virtual bool CatchesPresses() const = 0;
};

inline Color Multiply(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

}  // namespace engine
