/*
 * Passes its own name to the inherited RecordParent and scales nothing.
 */
#include "app/CenterPosition_Scale.h"

namespace app {

void CenterPosition_Scale::Start() {
    RecordParent("CenterPosition_Scale");
}

bool CenterPosition_Scale::IsIPhoneX() const {
    return false;
}

}  // namespace app
