/*
 * Runs the inherited scaling in each frame whose screen passes the ratio test.
 */
#include "app/Permission/Scripts/PermissionScale.h"

namespace app {

void PermissionScale::Start() {
    RecordParent("PermissionScale");
}

void PermissionScale::Update() {
    if (IsIPhoneX())
        SetObjectScaleByScreenRatio();
}

bool PermissionScale::IsIPhoneX() const {
    if (IsLandscape()) {
        const float r = ScreenHeight() / ScreenWidth();
        // 2400 by 1080 gives 0.45 and passes; 2000 by 1000 gives 0.5 and does not.
        return r < 0.5f;
    }
    const float r = ScreenWidth() / ScreenHeight();
    return r < 0.5f;
}

}  // namespace app
