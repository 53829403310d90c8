#pragma once

#include <string>
#include <string_view>

namespace engine {

// Whether "/" is kept as a path separator or encoded like any other byte.
enum class Slashes { Keep, Encode };

// `text` with every byte but letters, digits, "-", ".", "_", "~" (and "/"
// when kept) written as %XX, so that a name with blanks, "%", "#" or "?"
// reaches its reader as that name.
std::string PercentEncode(std::string_view text, Slashes slashes);

// The "file://" URL of an absolute path: every byte but letters, digits,
// "-", ".", "_", "~" and "/" is percent-encoded, so that a path with blanks,
// "%", "#" or "?" names the same file to libcurl and to the video player.
std::string FileUrl(std::string_view absolutePath);

}  // namespace engine
