/*
 * Fits an object's place and size to the camera's actual view. OnCreated takes the object's offset
 * from the design corner, and Start, which needs that offset, turns it into a new position and one
 * uniform scale. If a check in Start fails, the object is left untouched.
 */
#include "app/Script/CenterPosition.h"

#include <cmath>
#include <string>

#include "app/ScreenFitChecks.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/Screen.h"

namespace app {

void CenterPosition::OnCreated() {
    // Read before Start moves the object, so this is still the design position.
    const engine::Vec3 p = object().position();
    const float dx = masterVec.x - p.x;
    const float dy = masterVec.y - p.y;
    orijinVec = engine::Vec3{dx, dy, p.z};
}

void CenterPosition::Start() {
    const std::string who = "CenterPosition on " + object().Path();
    if (!cam) {
        engine::log::Error(who + ": no camera is set");
        return;
    }
    // Both the height and the width are divisors below, so a screen without area has to stop here.
    if (!ScreenHasArea(who, "the object stays as designed"))
        return;
    // The negated comparison also catches NaN, which a plain <= 0 would let through.
    if (!(cam->orthographicSize > 0.0f) || !std::isfinite(cam->orthographicSize)) {
        engine::log::Error(who + ": the camera's size " + FloatText(cam->orthographicSize) +
                           " is not positive, the object stays as designed");
        return;
    }
    const int screenWidth = engine::screen().width();
    const int screenHeight = engine::screen().height();
    // 32-bit floats, one operation per step, in this order.
    const float width = static_cast<float>(screenWidth);
    const float height = static_cast<float>(screenHeight);
    const float s = cam->orthographicSize;
    const float sw = s * width;
    const float halfW = sw / height;
    const float anchorX = -masterVec.x;
    // The view's half width against the design's 7.11: size 4 on 1024x768 gives halfW 5.33 and k
    // 0.75, so an object designed at (2, 0) moves to about (1.5, 0) at three quarters of its size.
    const float k = halfW / anchorX;
    const float kx = k * orijinVec.x;
    const float x = -halfW - kx;
    const float hh = halfW * height;
    const float halfH = hh / width;
    const float yk = halfH * k;
    const float ky = k * orijinVec.y;
    const float y = yk - ky;
    const engine::Vec3 current = object().position();
    object().SetPosition(engine::Vec3{x, y, current.z});
    object().SetLocalScale(engine::Vec3{k, k, k});
}

void CenterPosition::Reflect(engine::TypeBuilder<CenterPosition>& b) {
    b.Field("cam", &CenterPosition::cam);
}

}  // namespace app
