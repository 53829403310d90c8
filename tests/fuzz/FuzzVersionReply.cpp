// The version service's reply: any text is a usable reply or none, and a
// usable reply's store page is judged without fault.
#include <cstdint>
#include <string_view>

#include "app/Script/VersionReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto reply = app::VersionReply::Read(text))
        (void)app::VersionReply::IsStoreAddress(reply->upDataURL);
    (void)app::VersionReply::IsStoreAddress(text);
    return 0;
}
