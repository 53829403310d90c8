#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// A usable answer of the version service: a JSON object with a whole-number
// "Version" (a number or a numeric text) and an "upDataURL" text.
struct VersionReply {
    int64_t version = 0;
    std::string upDataURL;

    // Nothing for an empty text, a text that is not JSON, a missing key or
    // a "Version" that is not a whole number; `whyNot`, when given, then
    // says which.
    static std::optional<VersionReply> Read(std::string_view text, std::string* whyNot = nullptr);

    // Only the whole-number "Version" of a JSON object; nothing when the text
    // is not JSON, or the key is missing or not a whole number.
    static std::optional<int64_t> ReadVersion(std::string_view text);

    // Whether a store page address may be handed to the system: http,
    // https or a store scheme, nothing that opens local files or apps.
    static bool IsStoreAddress(std::string_view url);
};

}  // namespace app
