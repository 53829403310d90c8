#pragma once

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/Screen.h"

namespace app {

// The scaling helper with its scaling switched off: it records its parent
// and the orientation at start, its long-screen test always answers false,
// and it does nothing per frame, so it never changes a scale. The ratio
// arithmetic is kept as the scaling helper has it.
class CenterPosition_Scale : public engine::Component {
  public:
    engine::Ref<engine::SceneObject> objSceneParent;
    engine::ScreenOrientation screenOrientation = engine::ScreenOrientation::LandscapeLeft;

    // Always false.
    bool IsIPhoneX() const;

  protected:
    void Start() override;

  private:
    // Kept for parity with the scaling helper; nothing calls them.
    float DeviceScreenAspect() const;
    bool IsPotilate() const;
    float TargetAspect() const;
    void SetObjectScaleByScreenRatio();
    float CaclScaleRatio() const;
};

}  // namespace app
