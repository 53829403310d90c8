/*
 * Builds file URLs by percent-encoding each byte outside a small set of plain characters, with
 * slashes kept on request.
 */
#include "engine/net/FileUrl.h"

namespace engine {

std::string PercentEncode(std::string_view text, Slashes slashes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 0x7F: the byte 0xC3
        // becomes %C3.
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           (c == '/' && slashes == Slashes::Keep);
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string FileUrl(std::string_view absolutePath) {
    return "file://" + PercentEncode(absolutePath, Slashes::Keep);
}

}  // namespace engine
