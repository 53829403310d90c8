#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Result.h"

namespace engine {

// The bytes that an unprivileged process may still write on the file system
// that holds `path` (a file or a folder). An Error naming the path when the
// system cannot say (NotFound when the path is not there). Safe to call from
// any thread.
Result<uint64_t> FreeBytes(const std::string& path);

// Whether `freeBytes` hold `needed` bytes and leave `margin` beside them,
// for the files that are written after (the preference store, the log).
// Sums that pass 64 bits never fit.
bool HasRoomFor(uint64_t freeBytes, uint64_t needed, uint64_t margin);

}  // namespace engine
