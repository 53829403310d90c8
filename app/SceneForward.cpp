/*
 * Start launches a routine that waits out the delay and then loads the target scene; with an empty
 * name no routine is launched.
 */
#include "app/SceneForward.h"

#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"

namespace app {

void SceneForward::Reflect(engine::TypeBuilder<SceneForward>& t) {
    t.Field("next", &SceneForward::next).Field("delay", &SceneForward::delay);
}

void SceneForward::Start() {
    if (!next.empty())
        StartRoutine(Forward());
}

engine::Routine SceneForward::Forward() {
    co_await engine::WaitSeconds{delay};
    engine::Scenes().LoadScene(next);
}

}  // namespace app
