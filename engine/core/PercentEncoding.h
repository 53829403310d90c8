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

// `text` with every %XX (hex digits in either case) turned back into its
// byte; a "%" without two hex digits after it stays as it is.
std::string PercentDecode(std::string_view text);

// The value of a hex digit in either case, or -1 for any other character.
int HexDigitValue(char c);

}  // namespace engine
