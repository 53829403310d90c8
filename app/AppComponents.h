#pragma once

namespace app {

// Registers every component type of the app with the engine's registry, so
// that scene files can name them. Safe to call more than once.
void RegisterAppComponents();

}  // namespace app
