// The unit's info file as the download reads it from the unit folder: any
// bytes give sections or the reader's format error, never anything else.
// The bytes go to the reader from memory, through the same line reader that
// reads the file, so that no input costs a file on the disk.
#include <cstdint>
#include <string_view>

#include "app/Script/TextFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const app::TextFileReader reader = app::TextFileReader::FromText(text, "BundleInfo.txt");
        for (const auto& [name, records] : reader.ReturnData) {
            for (const auto& record : records)
                (void)app::TextFileReader::Trim(record.Value);
        }
    } catch (const app::TextFileReader::FormatError&) {
        // A record line without "=" or a repeated section: the download's
        // failure path.
    }
    return 0;
}
