#include "app/AppComponents.h"

#include "app/SceneForward.h"
#include "app/video/MoviePlayerCtrl.h"
#include "engine/core/TypeRegistry.h"

namespace app {

void RegisterAppComponents() {
    auto& r = engine::TypeRegistry::Global();
    r.Add<SceneForward>("SceneForward");
    r.Add<MoviePlayerCtrl>("MoviePlayerCtrl");
}

}  // namespace app
