/*
 * Converts a camera's viewport to pixels and registers its fields for reflection.
 */
#include "engine/render/Camera.h"

#include "engine/core/FieldCodec.h"
#include "engine/render/RectCodec.h"

namespace engine {

Rect Camera::PixelRect(int screenWidth, int screenHeight) const {
    const float w = static_cast<float>(screenWidth);
    const float h = static_cast<float>(screenHeight);
    // Flips y from the bottom edge to the top: y 0 and height 0.25 on an 800-pixel screen give a
    // top of 600 and a height of 200.
    return {rect.x * w, (1.0f - rect.y - rect.height) * h, rect.width * w, rect.height * h};
}

void Camera::Reflect(TypeBuilder<Camera>& b) {
    b.Field("orthographicSize", &Camera::orthographicSize)
        .Field("rect", &Camera::rect)
        .Field("backgroundColor", &Camera::backgroundColor)
        .Field("depth", &Camera::depth);
}

}  // namespace engine
