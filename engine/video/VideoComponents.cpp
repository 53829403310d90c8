/*
 * Enters VideoPlayer in the global type registry, keyed by the string "VideoPlayer".
 */
#include "engine/video/VideoComponents.h"

#include "engine/core/TypeRegistry.h"
#include "engine/video/VideoPlayer.h"

namespace engine {

void RegisterVideoComponents() {
    TypeRegistry::Global().Add<VideoPlayer>("VideoPlayer");
}

}  // namespace engine
