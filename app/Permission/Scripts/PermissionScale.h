#pragma once

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/Screen.h"

namespace app {

// Shrinks a screen's content on screens longer than 2:1: every frame it
// scales the parent of its own object uniformly by the ratio of the design
// aspect to the screen's.
class PermissionScale : public engine::Component {
  public:
    engine::Ref<engine::SceneObject> objSceneParent;
    engine::ScreenOrientation screenOrientation = engine::ScreenOrientation::LandscapeLeft;

    // Longer than 2:1 (strictly) in either orientation.
    bool IsIPhoneX() const;

  protected:
    void Start() override;
    void Update() override;

  private:
    float DeviceScreenAspect() const;
    bool IsPotilate() const;
    float TargetAspect() const;
    void SetObjectScaleByScreenRatio();
    float CaclScaleRatio() const;
};

}  // namespace app
