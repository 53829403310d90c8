#include "app/CenterPosition_Scale.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/core/Log.h"

namespace app {

namespace {
// 16/9 rounded to a 32-bit float.
constexpr float kLandscapeAspect = 1.7777778f;
static_assert(std::bit_cast<uint32_t>(kLandscapeAspect) == 0x3FE38E39u);
constexpr float kPortraitAspect = 0.5625f;

float Width() {
    return static_cast<float>(engine::screen().width());
}
float Height() {
    return static_cast<float>(engine::screen().height());
}
bool Landscape() {
    return engine::screen().width() > engine::screen().height();
}
}  // namespace

void CenterPosition_Scale::Start() {
    engine::SceneObject* parent = gameObject().parent();
    if (!parent) {
        engine::log::Error("CenterPosition_Scale on " + gameObject().Path() +
                           ": the object has no parent to scale");
        return;
    }
    objSceneParent.Reset(parent);
    screenOrientation = engine::screen().orientation();
}

bool CenterPosition_Scale::IsIPhoneX() const {
    return false;
}

float CenterPosition_Scale::DeviceScreenAspect() const {
    if (Landscape()) {
        const float a = Width() / Height();
        return a;
    }
    const float a = Height() / Width();
    return a;
}

bool CenterPosition_Scale::IsPotilate() const {
    return engine::screen().height() > engine::screen().width();
}

float CenterPosition_Scale::TargetAspect() const {
    return Landscape() ? kLandscapeAspect : kPortraitAspect;
}

float CenterPosition_Scale::CaclScaleRatio() const {
    const float a = DeviceScreenAspect();
    const float t = TargetAspect();
    const float q = a / t;
    const float ratio = 1.0f / q;
    return ratio;
}

void CenterPosition_Scale::SetObjectScaleByScreenRatio() {
    const float ratio = CaclScaleRatio();
    // A screen without area (a minimised window) gives no usable ratio; a
    // scale of 0 or infinity would stay after the screen came back.
    if (!(ratio > 0.0f) || !std::isfinite(ratio))
        return;
    if (engine::SceneObject* parent = objSceneParent.Get())
        parent->SetLocalScale({ratio, ratio, ratio});
}

}  // namespace app
