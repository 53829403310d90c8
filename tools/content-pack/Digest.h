#pragma once

#include <string>
#include <string_view>

namespace tools::pack {

// The SHA-256 of a file's bytes, in lower-case hex; throws
// std::runtime_error naming the file when it cannot be read.
std::string FileSha256(const std::string& path);
// The SHA-256 of a text, in lower-case hex.
std::string TextSha256(std::string_view text);

}  // namespace tools::pack
