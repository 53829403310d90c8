#include "app/Script/UnitRemoval.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/storage/IoError.h"

namespace app::removal {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Throw(const char* action, const fs::path& path, const std::error_code& ec) {
    throw engine::IoError(std::string(action) + " \"" + path.string() + "\": " + ec.message(),
                          path.string());
}

}  // namespace

uint64_t FolderBytes(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return 0;
    uint64_t bytes = 0;
    fs::recursive_directory_iterator it(folder, ec), end;
    if (ec)
        Throw("cannot list", folder, ec);
    for (; it != end; it.increment(ec)) {
        if (ec)
            Throw("cannot list", folder, ec);
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
            const uintmax_t size = it->file_size(ec);
            if (ec)
                Throw("cannot read the size of", it->path(), ec);
            bytes += size;
        }
    }
    if (ec)
        Throw("cannot list", folder, ec);
    return bytes;
}

std::string MegabytesText(uint64_t bytes) {
    // Tenths of a megabyte, rounded half up; a few bytes still show as 0.1.
    uint64_t tenths = (bytes + 50'000) / 100'000;
    if (bytes > 0 && tenths == 0)
        tenths = 1;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%llu.%llu MB", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10));
    return buf;
}

size_t EmptyFolder(const std::string& folder) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec)
        Throw("cannot list", folder, ec);
    for (const fs::path& entry : entries) {
        // A link goes itself; what it points to stays.
        fs::remove_all(entry, ec);
        if (ec)
            Throw("cannot remove", entry, ec);
    }
    return entries.size();
}

}  // namespace app::removal
