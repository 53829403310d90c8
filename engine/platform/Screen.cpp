/*
 * Turns screen orientations into text and gives access to the running engine's screen service.
 */
#include "engine/platform/Screen.h"

#include "engine/core/Engine.h"

namespace engine {

const char* ScreenOrientationName(ScreenOrientation o) {
    switch (o) {
        case ScreenOrientation::Portrait:
            return "Portrait";
        case ScreenOrientation::PortraitUpsideDown:
            return "PortraitUpsideDown";
        case ScreenOrientation::LandscapeLeft:
            return "LandscapeLeft";
        case ScreenOrientation::LandscapeRight:
            return "LandscapeRight";
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return "Unknown";
}

Screen& screen() {
    return Engine::Current().Require<Screen>();
}

}  // namespace engine
