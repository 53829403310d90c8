/*
 * Computes one uniform scale factor from the screen's aspect and a design aspect, and applies it
 * to the object's parent. RecordParent has to run first, because SetObjectScaleByScreenRatio does
 * nothing while objSceneParent is empty. The sizes are read from the screen at each call, so a
 * later call follows a resize.
 */
#include "app/ScreenRatioScale.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/core/Log.h"

namespace app {

namespace {
// 16/9 rounded to a 32-bit float.
constexpr float kLandscapeAspect = 1.7777778f;
// Compilation stops if an edit to the decimal literal changes even the last bit of the float.
static_assert(std::bit_cast<uint32_t>(kLandscapeAspect) == 0x3FE38E39u);
constexpr float kPortraitAspect = 0.5625f;
}  // namespace

float ScreenRatioScale::ScreenWidth() {
    return static_cast<float>(engine::screen().width());
}

float ScreenRatioScale::ScreenHeight() {
    return static_cast<float>(engine::screen().height());
}

bool ScreenRatioScale::IsLandscape() {
    return engine::screen().width() > engine::screen().height();
}

void ScreenRatioScale::RecordParent(const char* typeName) {
    engine::SceneObject* parent = object().parent();
    if (!parent) {
        engine::log::Error(std::string(typeName) + " on " + object().Path() +
                           ": the object has no parent to scale");
        return;
    }
    objSceneParent.Reset(parent);
    screenOrientation = engine::screen().orientation();
}

float ScreenRatioScale::DeviceScreenAspect() const {
    if (IsLandscape()) {
        const float a = ScreenWidth() / ScreenHeight();
        return a;
    }
    const float a = ScreenHeight() / ScreenWidth();
    return a;
}

bool ScreenRatioScale::IsPotilate() const {
    // Strict, as is IsLandscape, so a square screen is neither of the two.
    return engine::screen().height() > engine::screen().width();
}

float ScreenRatioScale::TargetAspect() const {
    return IsLandscape() ? kLandscapeAspect : kPortraitAspect;
}

float ScreenRatioScale::CaclScaleRatio() const {
    const float a = DeviceScreenAspect();
    const float t = TargetAspect();
    // On a 2400x1080 screen a is 2.2222 and t is 1.7778, so q is 1.25 and the ratio 0.8.
    const float q = a / t;
    const float ratio = 1.0f / q;
    return ratio;
}

void ScreenRatioScale::SetObjectScaleByScreenRatio() {
    const float ratio = CaclScaleRatio();
    // A screen without area (a minimised window) gives no usable ratio; a
    // scale of 0 or infinity would stay after the screen came back.
    if (!(ratio > 0.0f) || !std::isfinite(ratio))
        return;
    if (engine::SceneObject* parent = objSceneParent.Get())
        parent->SetLocalScale({ratio, ratio, ratio});
}

}  // namespace app
