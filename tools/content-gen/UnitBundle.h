#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tools {

// The units' colours as 0xRRGGBB, unit 1 first: their videos and their
// bundles' pictures, as on the main screen.
inline constexpr uint32_t kUnitColours[11] = {0xE4572E, 0xF3A712, 0x29335C, 0x669BBC,
                                              0x4C956C, 0xA8C686, 0x8E5572, 0x2E86AB,
                                              0xF18F01, 0xC73E1D, 0x3B1F2B};

// A number with at least two digits ("04"), as unit and chapter numbers
// stand in file and folder names.
std::string D2(int n);

// Writes unit `unit`'s bundle "TS_01_UU_unit.bundle" into `folder`: the
// template "TS_01_UU_unit", a canvas with the unit's picture, its title and
// a button that plays the unit's sound.
void WriteUnitBundle(int unit, const std::filesystem::path& folder);

}  // namespace tools
