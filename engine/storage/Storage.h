#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"
#include "engine/core/Service.h"
#include "engine/storage/Paths.h"

namespace engine {

// Files of the app: existence tests, folders, listings, whole-file reads and
// atomic whole-file writes. Paths are UTF-8; every failure is an Error
// naming the path and the reason (NotFound when the path is not there, Io
// otherwise). Used on the main thread.
//
// Writes go through the staging folder: the data is written to a new file
// there, flushed to disk and renamed over the target, so the target holds
// either the old or the new content, and a listing of the target's folder
// never sees a half-written file.
class Storage : public Service {
  public:
    // Creates the data folder and the staging folder (recursively) and
    // empties the staging folder: whatever is in it was left by a run that
    // was killed mid-write. An empty data folder path is a Usage error.
    static Result<std::unique_ptr<Storage>> Open(Paths paths);

    const Paths& paths() const { return paths_; }

    // a and b joined with exactly one "/"; b alone when it is absolute, the
    // other one when either is empty.
    static std::string Join(std::string_view a, std::string_view b);

    // A folder is not a file and a file is not a folder. Symbolic links are
    // followed.
    bool FileExists(const std::string& path) const;
    bool DirectoryExists(const std::string& path) const;
    // Whether anything at all stands at path (a file, a folder, a link that
    // leads nowhere).
    bool Exists(const std::string& path) const;
    // Renames what stands at path to PATH.WHY-YYYYMMDD-HHMMSS (with "-2" and
    // so on when that is taken) and returns the new path.
    Result<std::string> MoveAside(const std::string& path, std::string_view why) const;
    // Creates the folder and its missing parents; an existing folder is fine.
    Result<void> CreateDirectory(const std::string& path) const;
    // Full paths (dir joined with the name) of the regular files directly in
    // dir, sorted by name in byte order. Folders are left out.
    Result<std::vector<std::string>> ListFiles(const std::string& dir) const;

    // Replace the file at path atomically (see above). The target's folder
    // must exist. On failure nothing is left in the staging folder.
    //
    // When the target lies on another filesystem than the staging folder the
    // rename cannot cross, so the staged data is copied into a hidden file
    // (".NAME.*.tmp") in the target's folder, flushed and renamed from there.
    // The target still changes in one step, but for the time of the copy the
    // hidden file shows in a listing of that folder.
    Result<void> WriteAllBytes(const std::string& path, std::span<const uint8_t> data);
    Result<void> WriteAllText(const std::string& path, std::string_view text);

    // With `maxBytes` above 0, a file longer than that fails (TooLarge) once
    // that much is read: no more is ever held.
    Result<std::vector<uint8_t>> ReadAllBytes(const std::string& path, uint64_t maxBytes = 0) const;
    Result<std::string> ReadAllText(const std::string& path, uint64_t maxBytes = 0) const;

    // Streamed writes (downloads): a unique path in the staging folder; the
    // file is not created. Safe to call from any thread.
    std::string NewStagingPath();
    // Flushes the staged file to disk and renames it over targetPath, with
    // the same fallback as WriteAllBytes. On failure the staged file is
    // removed. A path that NewStagingPath did not give is a bug
    // (std::logic_error).
    Result<void> CommitStaged(const std::string& stagedPath, const std::string& targetPath);
    // Moves a file over target in one step: a rename, or across
    // filesystems a copy renamed into place. The source is gone afterwards,
    // also when it fails.
    Result<void> MoveFile(const std::string& from, const std::string& target);
    // Removes a file; one that is not there is fine.
    Result<void> RemoveFile(const std::string& path) const;

    // Removes a staged file that will not be committed. A file that was never
    // created is fine; a failure to remove it is logged, not thrown, as this
    // runs on cleanup paths.
    void DiscardStaged(const std::string& stagedPath) noexcept;

  private:
    explicit Storage(Paths paths);

    Result<void> EmptyStagingFolder() const;
    void RequireStaged(const std::string& stagedPath) const;
    // Renames staged over target (or copies across filesystems); removes
    // staged on failure.
    Result<void> MoveIntoPlace(const std::string& staged, const std::string& target);

    Paths paths_;
    std::atomic<uint64_t> stagingCounter_{0};
    uint64_t stagingSalt_ = 0;
};

// The running engine's storage service.
Storage& storage();

}  // namespace engine
