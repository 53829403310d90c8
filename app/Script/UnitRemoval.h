#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Result.h"

namespace app {

// Freeing the space a unit takes: what its folder holds, and emptying it.
namespace removal {

// The bytes of the regular files in the folder and below it; 0 for a
// folder that is not there. An error naming what could not be read.
engine::Result<uint64_t> FolderBytes(const std::string& folder);

// A size as the removal popup shows it: megabytes (10^6 bytes) with one
// decimal, "12.3 MB"; anything above nothing shows at least "0.1 MB".
std::string MegabytesText(uint64_t bytes);

// Removes everything inside the folder and keeps the folder itself, as the
// start creates it. Returns how many entries went, or an error naming the
// first entry that could not be removed (those before it are gone).
engine::Result<size_t> EmptyFolder(const std::string& folder);

}  // namespace removal
}  // namespace app
