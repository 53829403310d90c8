/*
 * Asks the system for a volume's free bytes and judges whether a write fits, with both sums
 * guarded against 64-bit wrap.
 */
#include "engine/storage/FreeSpace.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <limits>
#include <system_error>

namespace engine {

Result<uint64_t> FreeBytes(const std::string& path) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) {
        // Saved at once: building the message below may change errno.
        const int err = errno;
        return Error{err == ENOENT ? ErrorKind::NotFound : ErrorKind::Io,
                     "cannot read the free space of \"" + path +
                         "\": " + std::generic_category().message(err)};
    }
    // Blocks an unprivileged process may take, in units of the fragment size.
    const uint64_t blocks = fs.f_bavail;
    const uint64_t size = fs.f_frsize;
    // A zero size skips the division and yields 0; a product past 64 bits is capped at the
    // maximum.
    if (size != 0 && blocks > std::numeric_limits<uint64_t>::max() / size)
        return std::numeric_limits<uint64_t>::max();
    return blocks * size;
}

bool HasRoomFor(uint64_t freeBytes, uint64_t needed, uint64_t margin) {
    // Unchecked, a margin of 10 with needed at the maximum minus 5 would wrap to 4 and seem to
    // fit.
    if (needed > std::numeric_limits<uint64_t>::max() - margin)
        return false;
    return needed + margin <= freeBytes;
}

}  // namespace engine
