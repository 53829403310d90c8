// The unit's info file as the download reads it from the unit folder: any
// bytes give sections or the reader's format error, never anything else.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Script/TextFileReader.h"

namespace {

// One file per process, rewritten for every input.
const std::string& InputPath() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("pomlaro-fuzz-info-" + std::to_string(::getpid()) + ".txt"))
                                        .string();
    return path;
}

struct RemoveAtExit {
    ~RemoveAtExit() { std::remove(InputPath().c_str()); }
} removeAtExit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(InputPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        app::TextFileReader reader(InputPath());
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
