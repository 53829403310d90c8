#pragma once

namespace engine {

// Registers the drawing and control component types and their enumerations
// with the type registry, so that scene files can name them. Safe to call
// more than once.
void RegisterUiComponents();

}  // namespace engine
