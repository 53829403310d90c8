#pragma once

#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/TypeRegistry.h"
#include "engine/render/Texture.h"
#include "engine/ui/UiDrawable.h"

namespace engine {

// A picture from the packaged resources stretched over the rectangle, or a
// plain rectangle of `color` without one; the picture is tinted by `color`.
class Image : public Component, public UiDrawable {
  public:
    std::string picture;
    // The picture's pixels when they came with the tree (a bundle's picture)
    // instead of from the folder of named assets.
    std::shared_ptr<Texture> pixels;
    Color color;
    bool catchesPresses = true;

    void DrawUi(Renderer& renderer, const UiDrawArgs& args) override;
    bool CatchesPresses() const override { return catchesPresses; }

    static void Reflect(TypeBuilder<Image>& b);

  private:
    // A name in the folder of named assets; in downloaded content, a picture of its bundle.
    static void ReadPicture(Image& image, const nlohmann::json& j, SceneLoadContext& ctx);
};

}  // namespace engine
