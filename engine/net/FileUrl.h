#pragma once

#include <string>
#include <string_view>

#include "engine/core/PercentEncoding.h"

namespace engine {

// The "file://" URL of an absolute path: every byte but letters, digits,
// "-", ".", "_", "~" and "/" is percent-encoded, so that a path with blanks,
// "%", "#" or "?" names the same file to libcurl and to the video player.
std::string FileUrl(std::string_view absolutePath);

}  // namespace engine
