#pragma once

#include <SDL.h>

#include <cstdint>

namespace engine {

// Blends a colour over a rectangle of a 32-bit surface (XRGB8888 or
// ARGB8888), with the same arithmetic as SDL's software renderer uses for a
// blended fill, so the pixels come out exactly as SDL's would; eight pixels
// at a time where the processor has 256-bit integer vectors, four where it
// has 128-bit ones. The rectangle
// must lie inside the surface. False, with nothing drawn, for another
// format.
bool BlendFillRect(SDL_Surface* surface, const SDL_Rect& rect, uint8_t r, uint8_t g, uint8_t b,
                   uint8_t a);

}  // namespace engine
