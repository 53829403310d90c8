#include "app/AppComponents.h"

#include "app/SceneForward.h"
#include "app/Script/AudioList.h"
#include "app/Script/AudioManager.h"
#include "engine/core/TypeRegistry.h"

namespace app {

void RegisterAppComponents() {
    auto& r = engine::TypeRegistry::Global();
    r.Add<SceneForward>("SceneForward");
    r.Add<AudioList>("AudioList");
    r.Add<AudioManager>("AudioManager");
}

}  // namespace app
