#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Script/DataManager.h"

namespace app {

// A usable answer of the unit-list service: a JSON array with at least one
// element, read into one record and one "use" flag per element.
struct UnitListReply {
    std::vector<BookRecord> records;
    // 1 where the element's "use" is true (as a literal or as text), else 0.
    std::vector<int32_t> use;

    // Nothing for an empty text, a text that is not JSON, or JSON that is not
    // an array with elements; `whyNot`, when given, then says which.
    static std::optional<UnitListReply> Read(std::string_view text, std::string* whyNot = nullptr);

    // The flag of one "use" value: its JSON text with every double quote made
    // a blank, trimmed, compared with "true" exactly.
    static int32_t UseFlag(std::string_view jsonText);
};

}  // namespace app
