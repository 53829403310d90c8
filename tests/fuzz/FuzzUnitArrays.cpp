// The stored unit arrays ("1_0_0"): any stored text loads as an array or
// fails with the format error, and what loads saves back to a text that
// loads as the same array.
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/Script/PrefArray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<int32_t> loaded;
    try {
        loaded = app::PrefArray::Split(text);
    } catch (const app::PrefArray::FormatError&) {
        return 0;
    }
    if (loaded.empty() || app::PrefArray::Split(app::PrefArray::Join(loaded)) != loaded)
        __builtin_trap();
    return 0;
}
