/*
 * Collects a download's bytes in a file through a memory buffer and then renames that file to its
 * target. A file starts either new under a unique name or opened at its end to go on; writes fill
 * the buffer, and cutting, syncing or committing empties it first. A failed write or flush is
 * remembered and blocks further writes, since bytes may be missing in the middle. The destructor
 * settles the rest: a file not moved into place is deleted or kept, as its end setting says.
 */
#include "engine/net/StagingFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace engine {

namespace {

// Large enough that the disk sees few, big writes; small enough that a
// streamed download stays far below its memory bound.
constexpr size_t kBufferSize = 1 << 20;

std::string ErrnoText(int error) {
    return std::strerror(error);
}

}  // namespace

Result<std::unique_ptr<StagingFile>> StagingFile::Create(const std::string& dir) {
    if (dir.empty())
        return Error{ErrorKind::Unsupported, "no staging folder is set for streamed downloads"};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return Error{ErrorKind::Io,
                     "cannot create the staging folder " + dir + ": " + ec.message()};
    std::string pattern = dir + "/" + kPrefix + "XXXXXX" + kSuffix;
    // mkostemps writes the unique characters over the six X in place, so it needs a writable,
    // terminated copy. It is told the suffix length to find them in front of ".part"; the name in
    // the buffer afterwards is the real path.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemps(name.data(), static_cast<int>(std::strlen(kSuffix)), O_CLOEXEC);
    if (fd < 0)
        return Error{ErrorKind::Io,
                     "cannot create a staging file in " + dir + ": " + ErrnoText(errno)};
    return std::make_unique<StagingFile>(Token(), std::string(name.data()), fd, 0,
                                         StagingEnd::Remove);
}

Result<std::unique_ptr<StagingFile>> StagingFile::OpenToAppend(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec)
        return Error{ErrorKind::Io, "cannot create the folder of " + path + ": " + ec.message()};
    // There is no O_TRUNC, so earlier bytes survive. The seek below puts the write position after
    // them and also gives their count, which becomes the starting size.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Error{ErrorKind::Io, "cannot open " + path + ": " + ErrnoText(errno)};
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        Error error{ErrorKind::Io, "cannot open " + path + ": " + ErrnoText(errno)};
        ::close(fd);
        return error;
    }
    return std::make_unique<StagingFile>(Token(), path, fd, static_cast<uint64_t>(end),
                                         StagingEnd::Keep);
}

void StagingFile::RemoveLeftovers(const std::string& dir) {
    if (dir.empty())
        return;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Both ends of the name must match, so other files in the folder stay. A partial of
        // PartialStore also ends in ".part" but starts with a hex digit, never with "http-".
        if (name.starts_with(kPrefix) && name.ends_with(kSuffix)) {
            std::error_code removeError;
            std::filesystem::remove(it->path(), removeError);
        }
    }
}

StagingFile::StagingFile(Token, std::string path, int fd, uint64_t size, StagingEnd end)
    : path_(std::move(path)), fd_(fd), buffer_(kBufferSize), size_(size), end_(end) {}

StagingFile::~StagingFile() {
    if (end_ == StagingEnd::Keep) {
        // What arrived stays for the next attempt, on the disk as far as it
        // can be put there.
        if (fd_ >= 0 && Flush())
            ::fdatasync(fd_);
    }
    if (fd_ >= 0)
        ::close(fd_);
    if (!placed_ && end_ == StagingEnd::Remove)
        ::unlink(path_.c_str());
}

// Reads errno, so it must come directly after the call that failed. The mark it sets makes later
// Write, Sync and Commit calls fail; only a cut to zero bytes clears it.
void StagingFile::Fail(const std::string& what) {
    error_ = Error{ErrorKind::Io, what + " " + path_ + ": " + ErrnoText(errno)};
    failed_ = true;
}

bool StagingFile::WriteAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("cannot write the staging file");
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool StagingFile::Flush() {
    if (used_ == 0)
        return true;
    const size_t n = used_;
    // The buffer counts as empty even if the write then fails. Some of its bytes may already be in
    // the file, and trying again would write those twice.
    used_ = 0;
    return WriteAll(buffer_.data(), n);
}

bool StagingFile::Write(const void* data, size_t size) {
    if (fd_ < 0) {
        error_ = Error{ErrorKind::Io, "the staging file " + path_ + " is already closed"};
        return false;
    }
    if (failed_)
        return false;
    const char* bytes = static_cast<const char*>(data);
    // With 1000000 bytes waiting and 100000 more coming, the sum passes the 1048576 of the buffer,
    // so the old bytes go out first and the new ones start at the front. After this check the
    // buffer is empty whenever the piece is as large as the buffer, which keeps the direct write
    // below in order.
    if (used_ + size > buffer_.size() && !Flush())
        return false;
    // A piece as large as the buffer goes straight to the file.
    if (size >= buffer_.size()) {
        if (!WriteAll(bytes, size))
            return false;
    } else {
        std::memcpy(buffer_.data() + used_, bytes, size);
        used_ += size;
    }
    size_ += size;
    return true;
}

bool StagingFile::Truncate(uint64_t size) {
    if (fd_ < 0) {
        error_ = Error{ErrorKind::Io, "the staging file " + path_ + " is already closed"};
        return false;
    }
    // Buffered bytes belong before the cut, so they must be in the file first; written later, they
    // would land after the new end.
    if (!Flush())
        return false;
    // Cutting does not move the write position. Without the seek, the next write would go to the
    // old offset and leave a gap of zeros.
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
        Fail("cannot cut the staging file");
        return false;
    }
    if (::fdatasync(fd_) != 0) {
        Fail("cannot flush the staging file");
        return false;
    }
    size_ = size;
    // An empty file has no bytes to miss.
    if (size == 0)
        failed_ = false;
    return true;
}

bool StagingFile::Sync() {
    if (fd_ < 0) {
        error_ = Error{ErrorKind::Io, "the staging file " + path_ + " is already closed"};
        return false;
    }
    if (failed_)
        return false;
    if (!Flush())
        return false;
    if (::fdatasync(fd_) != 0) {
        Fail("cannot flush the staging file");
        return false;
    }
    return true;
}

bool StagingFile::Commit() {
    if (fd_ < 0)
        return !failed_;
    bool ok = !failed_ && Flush();
    if (ok && ::fsync(fd_) != 0) {
        Fail("cannot flush the staging file");
        ok = false;
    }
    const int fd = fd_;
    // Cleared before the close, so that the destructor does not close the same number again, even
    // when the close reports an error.
    fd_ = -1;
    if (::close(fd) != 0 && ok) {
        Fail("cannot close the staging file");
        ok = false;
    }
    // Swapping with an empty vector gives the buffer's memory back now, while the object may live
    // on until MoveTo.
    std::vector<char>().swap(buffer_);
    return ok;
}

bool StagingFile::MoveTo(const std::string& target) {
    if (fd_ >= 0 && !Commit())
        return false;
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        // Saved at once, because building the message may change errno before it is compared
        // below.
        const int e = errno;
        std::string why =
            "cannot move the staging file " + path_ + " to " + target + ": " + ErrnoText(e);
        if (e == EXDEV)
            why += " (the staging folder must be on the same filesystem)";
        error_ = Error{ErrorKind::Io, why};
        return false;
    }
    // From here the destructor leaves the path alone; the file now lives under the target's name.
    placed_ = true;
    return true;
}

}  // namespace engine
