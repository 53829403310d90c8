#include "engine/platform/Screen.h"

#include "engine/core/Engine.h"

namespace engine {

Screen& screen() {
    return Engine::Current().Require<Screen>();
}

}  // namespace engine
