#include "app/AppComponents.h"

#include "app/SceneForward.h"
#include "engine/core/TypeRegistry.h"

namespace app {

void RegisterAppComponents() {
    auto& r = engine::TypeRegistry::Global();
    r.Add<SceneForward>("SceneForward");
}

}  // namespace app
