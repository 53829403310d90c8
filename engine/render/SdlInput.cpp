/*
 * Translates SDL events into engine calls through one switch on the event type. Quit and focus
 * changes go straight to the engine, while keys and pointer events are queued on the input, which
 * may be null; those events are then dropped. Keys pass through KeyForSdl first, and positions are
 * brought to drawable pixels before they are queued.
 */
#include "engine/render/SdlInput.h"

#include "engine/core/Engine.h"
#include "engine/platform/Input.h"

namespace engine {

Key KeyForSdl(SDL_Keycode k) {
    switch (k) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return Key::Escape;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Return;
        case SDLK_SPACE:
            return Key::Space;
        default:
            break;
    }
    // SDL's letter keycodes run in ASCII order, so the offset from SDLK_a picks the letter: SDLK_c
    // is 2 past it and gives 'c'.
    if (k >= SDLK_a && k <= SDLK_z)
        return KeyForLetter(static_cast<char>('a' + (k - SDLK_a)));
    return Key::Unknown;
}

void ApplySdlEvent(const SDL_Event& e, Engine& engine, Input* input, Vec2 pixelScale,
                   Vec2 drawable) {
    switch (e.type) {
        case SDL_QUIT:
            engine.Quit();
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                engine.SetFocus(true);
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                engine.SetFocus(false);
            break;
        case SDL_KEYDOWN:
            // A held key sends repeated key-down events; skipping them makes one press queue one
            // key down.
            if (input && !e.key.repeat) {
                if (Key k = KeyForSdl(e.key.keysym.sym); k != Key::Unknown)
                    input->QueueKeyDown(k);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Touches arrive as finger events too; their mouse copies are skipped.
            if (input && e.button.button == SDL_BUTTON_LEFT &&
                e.button.which != SDL_TOUCH_MOUSEID) {
                // With a pixelScale of 2, a click at window x 100 is queued at 200.
                input->QueuePointer(
                    {e.type == SDL_MOUSEBUTTONDOWN ? PointerPhase::Down : PointerPhase::Up,
                     float(e.button.x) * pixelScale.x, float(e.button.y) * pixelScale.y, 0});
            }
            break;
        case SDL_MOUSEMOTION:
            // Only drags matter to the controls.
            if (input && (e.motion.state & SDL_BUTTON_LMASK) &&
                e.motion.which != SDL_TOUCH_MOUSEID) {
                input->QueuePointer({PointerPhase::Move, float(e.motion.x) * pixelScale.x,
                                     float(e.motion.y) * pixelScale.y, 0});
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            if (input) {
                const PointerPhase phase = e.type == SDL_FINGERDOWN ? PointerPhase::Down
                                           : e.type == SDL_FINGERUP ? PointerPhase::Up
                                                                    : PointerPhase::Move;
                // Touch positions are fractions of the window: 0.5 on a drawable 1080 wide gives
                // 540. Adding 1 to the finger id keeps finger 0 apart from the mouse, which is
                // pointer 0.
                input->QueuePointer({phase, e.tfinger.x * drawable.x, e.tfinger.y * drawable.y,
                                     static_cast<int>(e.tfinger.fingerId) + 1});
            }
            break;
        default:
            break;
    }
}

}  // namespace engine
