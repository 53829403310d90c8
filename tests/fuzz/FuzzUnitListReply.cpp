// The unit-list service's reply: any text is a usable list or none; a usable
// list has one record and one flag per element, each flag 0 or 1.
#include <cstdint>
#include <string_view>

#include "app/Script/UnitListReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto reply = app::UnitListReply::Read(text)) {
        if (reply->records.empty() || reply->records.size() != reply->use.size())
            __builtin_trap();
        for (int32_t flag : reply->use) {
            if (flag != 0 && flag != 1)
                __builtin_trap();
        }
    }
    (void)app::UnitListReply::UseFlag(text);
    return 0;
}
