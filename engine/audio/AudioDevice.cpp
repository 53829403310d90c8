/*
 * Names each device kind with a string literal, so the returned view stays valid.
 */
#include "engine/audio/AudioDevice.h"

namespace engine {

std::string_view AudioDeviceKindName(AudioDeviceKind kind) {
    switch (kind) {
        case AudioDeviceKind::Null:
            return "null";
        case AudioDeviceKind::Sdl:
            return "SDL";
    }
    return "unknown";
}

}  // namespace engine
