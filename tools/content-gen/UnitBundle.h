#pragma once

#include <filesystem>

namespace tools {

// Writes unit `unit`'s bundle "TS_01_UU_unit.bundle" into `folder`: the
// template "TS_01_UU_unit", a canvas with the unit's picture, its title and
// a button that plays the unit's sound.
void WriteUnitBundle(int unit, const std::filesystem::path& folder);

}  // namespace tools
