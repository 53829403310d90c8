#pragma once

#include "app/ScreenRatioScale.h"

namespace app {

// The scaling helper with its scaling switched off: it records its parent
// and the orientation at start, its long-screen test always answers false,
// and it does nothing per frame, so it never changes a scale. The ratio
// arithmetic it inherits is the scaling helper's, and nothing calls it here.
class CenterPosition_Scale : public ScreenRatioScale {
  public:
    // Always false.
    bool IsIPhoneX() const;

  protected:
    void Start() override;
};

}  // namespace app
