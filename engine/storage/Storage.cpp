/*
 * Whole-file reads, folder work and writes that reach their target only by a rename. WriteAllBytes
 * fills a uniquely named staging file itself, while a streamed write takes a name from
 * NewStagingPath, fills the file elsewhere and passes it to CommitStaged or DiscardStaged.
 * WriteAllBytes and CommitStaged flush the file and end in MoveIntoPlace, which renames it or,
 * across filesystems, copies it beside the target and renames the copy. Open must come first, as
 * it makes and empties the staging folder. System errors become an Error through IoFailure, with
 * errno saved before cleanup calls can change it.
 */
#include "engine/storage/Storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <system_error>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/storage/FileDescriptor.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int err) {
    return std::generic_category().message(err);
}

// A path that is not there is NotFound, so that callers can tell it from a
// file that is there but cannot be used.
ErrorKind KindOf(int err) {
    return err == ENOENT ? ErrorKind::NotFound : ErrorKind::Io;
}

Error IoFailure(std::string_view action, const std::string& path, int err) {
    return Error{KindOf(err), std::string(action) + " \"" + path + "\": " + ErrnoText(err)};
}

Error IoFailure(std::string_view action, const std::string& path, const std::error_code& ec) {
    // Compared with the portable condition, not a raw number, so the test holds whichever category
    // the filesystem library put in the code.
    const bool missing = ec == std::errc::no_such_file_or_directory;
    return Error{missing ? ErrorKind::NotFound : ErrorKind::Io,
                 std::string(action) + " \"" + path + "\": " + ec.message()};
}

// Retries on EINTR; false with errno set on failure.
bool WriteFully(int fd, const uint8_t* data, size_t size) {
    // write may take fewer bytes than asked: of 100 bytes it may accept 60, and the next round
    // then offers the remaining 40.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// -1 with errno set on failure, else the number of bytes read (0 at the end).
ssize_t ReadSome(int fd, uint8_t* data, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, data, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// "a/b.txt" gives "a", "/b.txt" gives "/" and a bare "b.txt" gives ".", so the result can always
// be opened or joined as a folder path.
std::string ParentFolder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string FileName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes a finished rename survive a power cut. Best effort: the new name is
// already visible, and some filesystems refuse fsync on a folder.
void SyncFolder(const std::string& dir) {
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

// Copies the whole of `from` into `to`; false with errno set on failure.
bool CopyContents(int from, int to) {
    // On failure `to` may already hold part of the data, so the caller has to remove it.
    std::vector<uint8_t> buffer(64 * 1024);
    for (;;) {
        ssize_t n = ReadSome(from, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteFully(to, buffer.data(), static_cast<size_t>(n)))
            return false;
    }
}

}  // namespace

Storage::Storage(Paths paths) : paths_(std::move(paths)) {
    if (paths_.stagingDir.empty())
        paths_.stagingDir = Join(paths_.dataDir, ".staging");
    // Staged paths are recognised by their folder, so keep one spelling of it.
    while (paths_.stagingDir.size() > 1 && paths_.stagingDir.back() == '/') {
        // "/x/staging//" becomes "/x/staging". RequireStaged compares text with this folder plus
        // one "/", and a spare slash would make it refuse the paths that Join builds. A lone "/"
        // is kept.
        paths_.stagingDir.pop_back();
    }
    std::random_device seed;
    // A process id can come round again after a restart; the 64 random bits, made of two 32-bit
    // draws, keep the names of two runs apart.
    stagingSalt_ = (static_cast<uint64_t>(seed()) << 32) ^ seed();
}

Result<std::unique_ptr<Storage>> Storage::Open(Paths paths) {
    if (paths.dataDir.empty())
        return Error{ErrorKind::Usage, "the data folder path is empty"};
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<Storage> storage(new Storage(std::move(paths)));
    if (auto made = storage->CreateDirectory(storage->paths_.dataDir); !made)
        return made.error();
    if (auto made = storage->CreateDirectory(storage->paths_.stagingDir); !made)
        return made.error();
    // This deletes whatever is in the folder without asking who made it, so it must happen before
    // any staging path is handed out.
    if (auto emptied = storage->EmptyStagingFolder(); !emptied)
        return emptied.error();
    return storage;
}

std::string Storage::Join(std::string_view a, std::string_view b) {
    if (b.empty())
        return std::string(a);
    if (a.empty() || b.front() == '/')
        return std::string(b);
    // Trailing slashes of a are dropped before one is added: "a//" and "b" give "a/b", and "/" and
    // "b" give "/b".
    size_t end = a.find_last_not_of('/');
    // a made of slashes only is the root folder.
    std::string joined(end == std::string_view::npos ? std::string_view() : a.substr(0, end + 1));
    joined += '/';
    joined += b;
    return joined;
}

bool Storage::FileExists(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Storage::DirectoryExists(const std::string& path) const {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<void> Storage::CreateDirectory(const std::string& path) const {
    if (path.empty())
        return Error{ErrorKind::Usage, "cannot create a folder with an empty path"};
    std::error_code ec;
    fs::create_directories(fs::path(path), ec);
    // create_directories does not report an existing file in the way.
    if (!ec && !DirectoryExists(path))
        ec = std::make_error_code(std::errc::file_exists);
    if (ec)
        return IoFailure("cannot create folder", path, ec);
    return Ok();
}

bool Storage::Exists(const std::string& path) const {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as present. An error
    // while looking gives false.
    return fs::symlink_status(fs::path(path), ec).type() != fs::file_type::not_found && !ec;
}

Result<std::string> Storage::MoveAside(const std::string& path, std::string_view why) const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + "." + std::string(why) + "-" + stamp;
    std::string aside = base;
    // rename silently replaces an existing file, so a free name is looked for first. The stamp
    // counts whole seconds; a second move within the same second gets "-2", a third "-3".
    for (int n = 2; Exists(aside); ++n)
        aside = base + "-" + std::to_string(n);
    std::error_code ec;
    fs::rename(fs::path(path), fs::path(aside), ec);
    if (ec)
        return IoFailure("cannot move aside", path, ec);
    return aside;
}

Result<std::vector<std::string>> Storage::ListFiles(const std::string& dir) const {
    std::error_code ec;
    fs::directory_iterator it(fs::path(dir), ec);
    if (ec)
        return IoFailure("cannot list folder", dir, ec);
    std::vector<std::string> names;
    // After a failed increment the iterator equals the end iterator, so the loop simply stops; the
    // check of ec after it tells a broken listing from a complete one.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // Kept apart from ec, so an entry whose type cannot be read is left out instead of failing
        // the whole listing.
        std::error_code typeError;
        if (it->is_regular_file(typeError))
            names.push_back(it->path().filename().string());
    }
    if (ec)
        return IoFailure("cannot list folder", dir, ec);
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const auto& name : names)
        paths.push_back(Join(dir, name));
    return paths;
}

Result<void> Storage::WriteAllBytes(const std::string& path, std::span<const uint8_t> data) {
    std::string staged;
    FileDescriptor fd;
    // The names are unique already; O_EXCL guards against a file that some
    // other process of the same app put there.
    for (int attempt = 0; !fd; ++attempt) {
        staged = NewStagingPath();
        fd = FileDescriptor(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        // Only a name already taken is worth another try, and the ninth failure (attempt 8) gives
        // up. Any other reason, such as a missing folder or a full disk, is returned at once.
        if (!fd && (errno != EEXIST || attempt == 8))
            return IoFailure("cannot write", path, errno);
    }
    // The data must be on disk before the rename, or a power cut could leave the new name on an
    // incomplete file. The result of closing counts as well, since some filesystems report a
    // failed write only then.
    if (!WriteFully(fd.get(), data.data(), data.size()) || ::fsync(fd.get()) != 0 ||
        fd.Close() != 0) {
        // unlink may overwrite errno, so the reason is taken first.
        int err = errno;
        ::unlink(staged.c_str());
        // The error names the target, because the caller knows nothing of the staged name.
        return IoFailure("cannot write", path, err);
    }
    return MoveIntoPlace(staged, path);
}

Result<void> Storage::WriteAllText(const std::string& path, std::string_view text) {
    // The bytes go out as they are: no terminator, no byte-order mark and no change of line
    // endings.
    return WriteAllBytes(path,
                         std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Result<std::vector<uint8_t>> Storage::ReadAllBytes(const std::string& path,
                                                   uint64_t maxBytes) const {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return IoFailure("cannot read", path, errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return IoFailure("cannot read", path, errno);
    // Opening a folder for reading succeeds, so it is turned away here with a clear reason.
    if (S_ISDIR(st.st_mode))
        return IoFailure("cannot read", path, EISDIR);
    std::vector<uint8_t> bytes;
    const auto tooLong = [&] {
        return Error{ErrorKind::TooLarge, "cannot read \"" + path +
                                              "\": it is longer than the limit of " +
                                              std::to_string(maxBytes) + " bytes"};
    };
    // Refuses by the reported size before reading anything. A file of exactly maxBytes passes:
    // with a limit of 100, 100 bytes are fine and 101 are not.
    if (maxBytes > 0 && st.st_size > 0 && static_cast<uint64_t>(st.st_size) > maxBytes)
        return tooLong();
    // The size only saves reallocations. The loop reads until read returns 0, so a file that
    // changed size, or one that reports 0, is still read to its end.
    bytes.reserve(static_cast<size_t>(std::max<off_t>(st.st_size, 0)));
    uint8_t buffer[64 * 1024];
    for (;;) {
        ssize_t n = ReadSome(fd.get(), buffer, sizeof buffer);
        if (n < 0)
            return IoFailure("cannot read", path, errno);
        if (n == 0)
            break;
        // A file that grows while it is read is cut off at the limit too.
        if (maxBytes > 0 && bytes.size() + static_cast<size_t>(n) > maxBytes)
            return tooLong();
        // Reached only after the limit check, so bytes never grows beyond a limit that is set.
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

Result<std::string> Storage::ReadAllText(const std::string& path, uint64_t maxBytes) const {
    Result<std::vector<uint8_t>> bytes = ReadAllBytes(path, maxBytes);
    if (!bytes)
        return bytes.error();
    // The bytes are neither decoded nor checked; a byte-order mark stays in the text.
    return std::string(bytes->begin(), bytes->end());
}

std::string Storage::NewStagingPath() {
    // Relaxed order is enough: threads need different numbers from the counter, and no other data
    // is published through it.
    uint64_t n = stagingCounter_.fetch_add(1, std::memory_order_relaxed);
    char name[64];
    // Fits the buffer at its longest: 20 characters for the process id, 16 for the salt, 20 for
    // the counter, two dashes and ".tmp" make 62, plus the terminator.
    std::snprintf(name, sizeof name, "%ld-%016llx-%llu.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(stagingSalt_),
                  static_cast<unsigned long long>(n));
    return Join(paths_.stagingDir, name);
}

Result<void> Storage::CommitStaged(const std::string& stagedPath, const std::string& targetPath) {
    RequireStaged(stagedPath);
    // The file was written through some other descriptor. fsync works on the file and not on one
    // descriptor's writes, so opening it again for reading is enough to flush it.
    FileDescriptor fd(::open(stagedPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return IoFailure("cannot commit staged file to", targetPath, errno);
    if (::fsync(fd.get()) != 0) {
        int err = errno;
        fd.Close();
        ::unlink(stagedPath.c_str());
        return IoFailure("cannot commit staged file to", targetPath, err);
    }
    // Nothing was written through this descriptor, so the result of closing it tells nothing about
    // the data.
    fd.Close();
    return MoveIntoPlace(stagedPath, targetPath);
}

void Storage::DiscardStaged(const std::string& stagedPath) noexcept {
    // RequireStaged throws for a foreign path, and an exception leaving a noexcept function would
    // end the process, so it is logged here instead.
    try {
        RequireStaged(stagedPath);
        if (::unlink(stagedPath.c_str()) != 0 && errno != ENOENT) {
            Log::Current().Error("cannot remove staged file \"" + stagedPath +
                                 "\": " + ErrnoText(errno));
        }
    } catch (const std::exception& e) {
        Log::Current().Error(e.what());
    }
}

Result<void> Storage::EmptyStagingFolder() const {
    std::error_code ec;
    fs::directory_iterator it(fs::path(paths_.stagingDir), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code removeError;
        // Subfolders go too, with their contents. The first entry that cannot be removed ends the
        // loop and makes Open fail.
        fs::remove_all(it->path(), removeError);
        if (removeError)
            return IoFailure("cannot empty staging folder", it->path().string(), removeError);
    }
    if (ec)
        return IoFailure("cannot empty staging folder", paths_.stagingDir, ec);
    return Ok();
}

// A comparison of text only; the file need not exist. With the staging folder "/d/.staging", the
// path "/d/.staging/x.tmp" passes, while "/d/.staging/", "/d/x.tmp" and "/d/.staging/a/x.tmp"
// throw.
void Storage::RequireStaged(const std::string& stagedPath) const {
    std::string prefix = paths_.stagingDir + "/";
    if (stagedPath.size() <= prefix.size() || stagedPath.compare(0, prefix.size(), prefix) != 0 ||
        stagedPath.find('/', prefix.size()) != std::string::npos) {
        throw std::logic_error("not a path from NewStagingPath: \"" + stagedPath + "\"");
    }
}

Result<void> Storage::MoveFile(const std::string& from, const std::string& target) {
    // Unlike CommitStaged, this takes a source from any folder and does not flush its contents
    // before a plain rename.
    return MoveIntoPlace(from, target);
}

Result<void> Storage::RemoveFile(const std::string& path) const {
    // unlink does not remove folders, so a folder at path is reported as an error.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return IoFailure("cannot remove", path, errno);
    return Ok();
}

Result<void> Storage::MoveIntoPlace(const std::string& staged, const std::string& target) {
    if (::rename(staged.c_str(), target.c_str()) == 0) {
        SyncFolder(ParentFolder(target));
        return Ok();
    }
    int err = errno;
    // Only EXDEV, a rename between two filesystems, can be helped by copying. After any other
    // error the staged file is dropped and the target stays as it was.
    if (err != EXDEV) {
        ::unlink(staged.c_str());
        return IoFailure("cannot write", target, err);
    }

    // Another filesystem: copy next to the target, then rename there.
    std::string hidden;
    FileDescriptor out;
    for (int attempt = 0; !out; ++attempt) {
        // Only the file name is taken from the staging path, for its uniqueness. For the target
        // "/s/a.txt" the copy is "/s/.a.txt.UNIQUE", where UNIQUE already ends in ".tmp"; being in
        // the target's folder, it can be renamed over the target.
        std::string unique = FileName(NewStagingPath());
        hidden = Join(ParentFolder(target), "." + FileName(target) + "." + unique);
        out = FileDescriptor(::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!out && (errno != EEXIST || attempt == 8)) {
            err = errno;
            ::unlink(staged.c_str());
            return IoFailure("cannot write", target, err);
        }
    }
    FileDescriptor in(::open(staged.c_str(), O_RDONLY | O_CLOEXEC));
    // The chain stops at the first step that fails, leaving errno with that step's reason.
    // Flushing and closing come before the rename, so the target never names a half-copied file.
    bool ok = in && CopyContents(in.get(), out.get()) && ::fsync(out.get()) == 0 &&
              out.Close() == 0 && ::rename(hidden.c_str(), target.c_str()) == 0;
    // Saved before the closes and unlinks below; it has meaning only when ok is false. The staged
    // file is removed on success too, since the rename moved the copy and not the original.
    err = errno;
    in.Close();
    out.Close();
    ::unlink(staged.c_str());
    if (!ok) {
        ::unlink(hidden.c_str());
        return IoFailure("cannot write", target, err);
    }
    SyncFolder(ParentFolder(target));
    return Ok();
}

Storage& storage() {
    return Engine::Current().Require<Storage>();
}

}  // namespace engine
