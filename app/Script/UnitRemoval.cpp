/*
 * Measures a folder, words the size for display, and empties the folder. File system calls use the
 * error_code forms, and their failures come back as engine::Error values built by one shared
 * helper. Nothing is kept between calls.
 */
#include "app/Script/UnitRemoval.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace app::removal {

namespace fs = std::filesystem;

namespace {

engine::Error Failure(const char* action, const fs::path& path, const std::error_code& ec) {
    // A missing path gets its own kind, so callers can tell it from a real read or write fault.
    const bool missing = ec == std::errc::no_such_file_or_directory;
    return engine::Error{missing ? engine::ErrorKind::NotFound : engine::ErrorKind::Io,
                         std::string(action) + " \"" + path.string() + "\": " + ec.message()};
}

}  // namespace

engine::Result<uint64_t> FolderBytes(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return uint64_t{0};
    uint64_t bytes = 0;
    fs::recursive_directory_iterator it(folder, ec), end;
    if (ec)
        return Failure("cannot list", folder, ec);
    for (; it != end; it.increment(ec)) {
        // A failed increment makes the iterator equal to end, so the loop may stop before this
        // test runs; the check after the loop catches that case.
        if (ec)
            return Failure("cannot list", folder, ec);
        // is_regular_file follows links, so links are ruled out separately; otherwise a target
        // outside the folder would be counted.
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
            const uintmax_t size = it->file_size(ec);
            if (ec)
                return Failure("cannot read the size of", it->path(), ec);
            bytes += size;
        }
    }
    if (ec)
        return Failure("cannot list", folder, ec);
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
    // 12,340,000 bytes give 123 tenths and "12.3 MB"; 49,999 bytes round to 0 tenths and are
    // lifted to "0.1 MB".
    return buf;
}

// Lists first and removes afterwards, because removing entries during a directory walk leaves
// unspecified what the walk still sees. The count covers direct entries only: a subfolder is one,
// whatever it holds. Unlike in FolderBytes, a missing folder is an error.
engine::Result<size_t> EmptyFolder(const std::string& folder) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec)
        return Failure("cannot list", folder, ec);
    for (const fs::path& entry : entries) {
        // A link goes itself; what it points to stays.
        fs::remove_all(entry, ec);
        if (ec)
            return Failure("cannot remove", entry, ec);
    }
    return entries.size();
}

}  // namespace app::removal
