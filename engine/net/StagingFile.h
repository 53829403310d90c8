#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace engine {

// What becomes of a staging file that was not put in place.
enum class StagingEnd {
    Remove,  // deleted with the object
    Keep,    // written out and kept, for a later attempt to go on from
};

// A file that a streamed download writes while it runs, in the staging
// folder. Writes go through a fixed buffer, so memory stays bounded whatever
// the size. The file disappears with this object unless MoveTo put it in
// place or it is to be kept (SetEnd).
class StagingFile {
  public:
    // The name pattern of staging files, so that leftovers of a run that
    // ended abruptly can be recognised and removed.
    static constexpr const char* kPrefix = "http-";
    static constexpr const char* kSuffix = ".part";

    // A new, empty file in `dir` (created if missing).
    static Result<std::unique_ptr<StagingFile>> Create(const std::string& dir);
    // Opens the file at `path` to go on writing at its end, creating it
    // when missing. It is kept at the end unless SetEnd says otherwise.
    static Result<std::unique_ptr<StagingFile>> OpenToAppend(const std::string& path);
    // Removes the staging files left in `dir` by an earlier run.
    static void RemoveLeftovers(const std::string& dir);

    ~StagingFile();
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    const std::string& path() const { return path_; }
    // The reason of the last failure, with the file's path.
    const std::optional<Error>& error() const { return error_; }
    // That failure's text, or `otherwise` when there was none.
    std::string ErrorText(std::string_view otherwise = "cannot write the body") const {
        return error_ ? error_->Text() : std::string(otherwise);
    }

    // The bytes in the file, buffered ones included.
    uint64_t size() const { return size_; }
    void SetEnd(StagingEnd end) { end_ = end; }
    StagingEnd end() const { return end_; }

    bool Write(const void* data, size_t size);
    // Cuts the file to its first `size` bytes, flushed to the disk before
    // anything else is written.
    bool Truncate(uint64_t size);
    // Writes out the buffer and flushes the bytes to the disk; the file
    // stays open.
    bool Sync();
    // Writes out the buffer, flushes to the disk and closes the file.
    bool Commit();
    // Renames the committed file to `target`, replacing an older file there.
    bool MoveTo(const std::string& target);

    // Only Create makes one.
    class Token {
        friend class StagingFile;
        Token() = default;
    };
    StagingFile(Token, std::string path, int fd, uint64_t size, StagingEnd end);

  private:
    bool Flush();
    bool WriteAll(const char* data, size_t size);
    void Fail(const std::string& what);

    std::string path_;
    int fd_ = -1;
    bool placed_ = false;
    std::vector<char> buffer_;
    size_t used_ = 0;
    uint64_t size_ = 0;
    StagingEnd end_ = StagingEnd::Remove;
    std::optional<Error> error_;
    // A write failed: bytes may be missing, so the file is never committed.
    bool failed_ = false;
};

}  // namespace engine
