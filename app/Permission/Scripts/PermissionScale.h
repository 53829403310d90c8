#pragma once

#include "app/ScreenRatioScale.h"

namespace app {

// Shrinks a screen's content on screens longer than 2:1: every frame it
// scales the parent of its own object uniformly by the ratio of the design
// aspect to the screen's.
class PermissionScale : public ScreenRatioScale {
  public:
    // Longer than 2:1 (strictly) in either orientation.
    bool IsIPhoneX() const;

  protected:
    void Start() override;
    void Update() override;
    // The screen's size changes with a window event, which runs a frame.
    engine::UpdateNeed FramesNeeded() const override { return engine::UpdateNeed::WhenFramesRun; }
};

}  // namespace app
