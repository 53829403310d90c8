#pragma once

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/Screen.h"

namespace app {

// What the screen-ratio scalers share: the parent they scale, the orientation
// seen at start, and the ratio of the 16:9 design aspect to the screen's.
class ScreenRatioScale : public engine::Component {
  public:
    engine::Ref<engine::SceneObject> objSceneParent;
    engine::ScreenOrientation screenOrientation = engine::ScreenOrientation::LandscapeLeft;

  protected:
    // Records the parent and the orientation; `typeName` names the caller in
    // the error for an object without a parent.
    void RecordParent(const char* typeName);

    // The screen's size as 32-bit floats, and whether it is wider than high.
    static float ScreenWidth();
    static float ScreenHeight();
    static bool IsLandscape();

    float DeviceScreenAspect() const;
    bool IsPotilate() const;
    float TargetAspect() const;
    void SetObjectScaleByScreenRatio();
    float CaclScaleRatio() const;
};

}  // namespace app
