/*
 * Works once at start and writes only camera->rect, in fractions of the screen. The screen's
 * aspect divided by the target's decides which side gets the bars, and the remaining view is
 * centred. If the camera, the screen's area or the target ratio is unusable, it returns before
 * touching the rect.
 */
#include "app/CameraControllAspect.h"

#include <cmath>
#include <string>

#include "app/ScreenFitChecks.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/platform/Screen.h"

namespace app {

void CameraControllAspect::Start() {
    const std::string who = "CameraControllAspect on " + object().Path();
    if (!camera) {
        engine::log::Error(who + ": no camera is set");
        return;
    }
    if (!ScreenHasArea(who, "the viewport stays as it is"))
        return;
    // Written as !(x > 0) so that NaN fails too; infinity passes that test and needs isfinite.
    if (!(widthAspect > 0.0f) || !(heightAspect > 0.0f) || !std::isfinite(widthAspect) ||
        !std::isfinite(heightAspect)) {
        engine::log::Error(who + ": the target aspect " + FloatText(widthAspect) + ":" +
                           FloatText(heightAspect) +
                           " is not a positive ratio, the viewport stays as it is");
        return;
    }
    const int width = engine::screen().width();
    const int height = engine::screen().height();
    // 32-bit floats, one operation per step, in this order: the viewport must
    // come out the same on every build.
    const float target = widthAspect / heightAspect;
    const float screenWidth = static_cast<float>(width);
    const float screenHeight = static_cast<float>(height);
    const float aspect = screenWidth / screenHeight;
    const float sh = aspect / target;
    // With 16:9 on 1024x768, sh is 0.75: the view takes three quarters of the height and y is
    // 0.125. On 2400x1080 sh is 1.25, so sw is 0.8 and x is 0.1.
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
