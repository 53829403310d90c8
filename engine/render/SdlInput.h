#pragma once

#include <SDL.h>

#include "engine/core/Math.h"
#include "engine/platform/Key.h"

namespace engine {

class Engine;
class Input;

// The key the app reads for an SDL key; Escape and the Android back key
// are both Escape. Unknown for keys the app does not read.
Key KeyForSdl(SDL_Keycode key);

// Hands one window event to the engine: keys and the pointer to the input
// (mouse as pointer 0, fingers from 1, in drawable pixels), quit and focus
// to the engine. `pixelScale` turns window coordinates into drawable
// pixels; `drawable` is the drawable size, for touch positions, which SDL
// gives as fractions.
void ApplySdlEvent(const SDL_Event& event, Engine& engine, Input* input, Vec2 pixelScale,
                   Vec2 drawable);

}  // namespace engine
