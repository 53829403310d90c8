#include "app/AppComponents.h"

#include "app/CameraControllAspect.h"
#include "app/CenterPosition_Scale.h"
#include "app/Permission/Scripts/PermissionScale.h"
#include "app/SceneForward.h"
#include "app/Script/CenterPosition.h"
#include "engine/core/TypeRegistry.h"

namespace app {

void RegisterAppComponents() {
    auto& r = engine::TypeRegistry::Global();
    r.Add<SceneForward>("SceneForward");
    r.Add<CameraControllAspect>("CameraControllAspect");
    r.Add<PermissionScale>("PermissionScale");
    r.Add<CenterPosition_Scale>("CenterPosition_Scale");
    r.Add<CenterPosition>("CenterPosition");
}

}  // namespace app
