#include "app/CameraControllAspect.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/platform/Screen.h"

namespace app {

namespace {
std::string Number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}
}  // namespace

void CameraControllAspect::Start() {
    if (!camera) {
        engine::log::Error("CameraControllAspect on " + gameObject().Path() + ": no camera is set");
        return;
    }
    const int width = engine::screen().width();
    const int height = engine::screen().height();
    if (width <= 0 || height <= 0) {
        engine::log::Error("CameraControllAspect on " + gameObject().Path() + ": the screen is " +
                           std::to_string(width) + "x" + std::to_string(height) +
                           ", the viewport stays as it is");
        return;
    }
    if (!(widthAspect > 0.0f) || !(heightAspect > 0.0f) || !std::isfinite(widthAspect) ||
        !std::isfinite(heightAspect)) {
        engine::log::Error("CameraControllAspect on " + gameObject().Path() +
                           ": the target aspect " + Number(widthAspect) + ":" +
                           Number(heightAspect) +
                           " is not a positive ratio, the viewport stays as it is");
        return;
    }
    // 32-bit floats, one operation per step, in this order: the viewport must
    // come out the same on every build.
    const float target = widthAspect / heightAspect;
    const float screenWidth = static_cast<float>(width);
    const float screenHeight = static_cast<float>(height);
    const float aspect = screenWidth / screenHeight;
    const float sh = aspect / target;
    if (sh < 1.0f) {
        const float y = (1.0f - sh) * 0.5f;
        camera->rect = engine::Rect{0.0f, y, 1.0f, sh};
    } else {
        const float sw = 1.0f / sh;
        const float x = (1.0f - sw) * 0.5f;
        camera->rect = engine::Rect{x, 0.0f, sw, 1.0f};
    }
}

void CameraControllAspect::Reflect(engine::TypeBuilder<CameraControllAspect>& b) {
    b.Field("widthAspect", &CameraControllAspect::widthAspect)
        .Field("heightAspect", &CameraControllAspect::heightAspect)
        .Field("camera", &CameraControllAspect::camera);
}

}  // namespace app
