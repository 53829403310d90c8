#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace app::test {

// The number of significant digits written in a decimal text.
inline int SignificantDigits(const std::string& text) {
    int digits = 0;
    bool leading = true;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            continue;
        if (leading && c == '0')
            continue;
        leading = false;
        ++digits;
    }
    return digits == 0 ? 1 : digits;
}

inline std::string Scientific(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
    return buf;
}

// Whether a float, written with as many significant digits as `text` has,
// reads as `text`: how a table of results printed to a few digits is met.
inline bool ShowsAs(float value, const std::string& text) {
    const int digits = SignificantDigits(text);
    return Scientific(value, digits) == Scientific(std::strtod(text.c_str(), nullptr), digits);
}

}  // namespace app::test
