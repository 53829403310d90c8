#pragma once

#include <memory>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/render/Texture.h"

namespace engine {

// Shows a texture (a video's output) as it is, tinted by `color`. The
// texture is shared with its producer, never copied.
class RawImage : public Component {
public:
    std::shared_ptr<Texture> texture;
    Color color;
};

}  // namespace engine
