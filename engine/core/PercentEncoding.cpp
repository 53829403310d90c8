/*
 * Converts between raw bytes and their %XX form. Both directions work byte by byte, so UTF-8 text
 * needs no special handling, and malformed escapes are copied through instead of reported.
 */
#include "engine/core/PercentEncoding.h"

namespace engine {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentEncode(std::string_view text, Slashes slashes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           (c == '/' && slashes == Slashes::Keep);
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High four bits first: a blank, 0x20, becomes "%20".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" passes with 2 < 3, while "%4" is copied as
        // it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexDigitValue(text[i + 1]);
            const int lo = HexDigitValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                // Decoded bytes are not scanned again, so "%2541" gives "%41", not "A".
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace engine
