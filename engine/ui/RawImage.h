#pragma once

#include <memory>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/TypeRegistry.h"
#include "engine/render/Texture.h"
#include "engine/ui/UiDrawable.h"

namespace engine {

// Shows a texture (a video's output) as it is, tinted by `color`. The
// texture is shared with its producer, never copied; it is uploaded again
// only when its version changes. Without a texture, or before the texture
// has pixels, the rectangle is filled with `color`. A disabled raw image
// draws nothing.
class RawImage : public Component, public UiDrawable {
  public:
    std::shared_ptr<Texture> texture;
    Color color;
    bool catchesPresses = true;

    void DrawUi(Renderer& renderer, const UiDrawArgs& args) override;
    bool CatchesPresses() const override { return catchesPresses; }

    static void Reflect(TypeBuilder<RawImage>& b);
};

}  // namespace engine
