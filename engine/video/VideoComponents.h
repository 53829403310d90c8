#pragma once

namespace engine {

// Registers the video facility's component types with the type registry.
void RegisterVideoComponents();

}  // namespace engine
