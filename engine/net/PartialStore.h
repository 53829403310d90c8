#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "engine/core/Result.h"

namespace engine {

// What makes a kept partial download resumable: the version of the remote
// file that its bytes came from (an entity tag or a date, sent back as
// If-Range), the file's whole length (0 when unknown), and how many of the
// kept bytes are known to be on the disk: a resume goes on from there.
struct PartialValidator {
    std::string value;
    uint64_t length = 0;
    uint64_t committed = 0;

    bool operator==(const PartialValidator&) const = default;
};

// The folder where downloads that may be resumed keep their bytes when they
// break off, across runs. Each partial is a pair of files named by a hash of
// its target path and URL: KEY.part holds the bytes received so far, and
// KEY.validator (written before the first byte, durably) names the target,
// the URL, the version the bytes belong to and the committed length, which
// is raised only after the bytes up to it were flushed to the disk. Bytes
// without a validator that names the same target and URL are never resumed,
// nor bytes past the committed length.
//
// The store keeps no state of its own: the worker thread works on the pair
// of one transfer, the main thread only on pairs no transfer uses.
class PartialStore {
  public:
    static constexpr const char* kDataSuffix = ".part";
    static constexpr const char* kValidatorSuffix = ".validator";
    // KEY.placed: the version and the file's length and time of a download
    // that was put in place, so that a later download of the same URL into
    // the same target can ask the server whether it changed.
    static constexpr const char* kPlacedSuffix = ".placed";
    // The longest validator kept: a longer one names no version a server
    // sends back and would only make every resume's request too large.
    static constexpr size_t kMaxValidatorBytes = 1024;

    // An empty folder keeps nothing: no download is resumable.
    explicit PartialStore(std::string dir) : dir_(std::move(dir)) {}

    const std::string& dir() const { return dir_; }
    bool enabled() const { return !dir_.empty(); }

    // The name that both files of a partial start with.
    static std::string KeyFor(const std::string& target, const std::string& url);
    std::string DataPath(const std::string& key) const;
    std::string ValidatorPath(const std::string& key) const;
    std::string PlacedPath(const std::string& key) const;

    // The validator kept for exactly this target and URL; nothing when it is
    // missing, unreadable or belongs to another download.
    std::optional<PartialValidator> ReadValidator(const std::string& target,
                                                  const std::string& url) const;
    // Stores the validator through a temporary file that is flushed and
    // renamed, so it is whole or absent after a crash.
    Result<void> WriteValidator(const std::string& target, const std::string& url,
                                const PartialValidator& validator) const;
    void RemoveValidator(const std::string& key) const;
    // What was placed for exactly this target and URL, when the target is
    // still the file that was placed (same length and modification time).
    std::optional<PartialValidator> ReadPlaced(const std::string& target,
                                               const std::string& url) const;
    // Notes the file just placed at `target` (its length and time are read
    // from it); without flushing: a lost note only costs a fetch. False
    // when it cannot be noted.
    bool WritePlaced(const std::string& target, const std::string& url,
                     const std::string& validator) const;
    void RemovePlaced(const std::string& key) const;
    // Both files of the partial, whatever they became (a folder goes too).
    void Remove(const std::string& key) const;
    // Whether the partial's bytes are a plain file or absent, so that they
    // can be written.
    bool DataWritable(const std::string& key) const;

    // At start: removes partials last written longer than `maxAge` ago,
    // files that do not make a pair (bytes without a validator, a validator
    // without bytes, unfinished temporary files), and notes of placed files
    // that have changed or gone since.
    void RemoveStale(std::chrono::system_clock::duration maxAge) const;
    // Removes the partials whose target lies in `folder`, except those whose
    // key is in `busy`.
    void RemoveUnder(const std::string& folder, const std::set<std::string>& busy) const;

  private:
    struct Record {
        std::string target;
        std::string url;
        PartialValidator validator;
    };
    std::optional<Record> ReadRecord(const std::string& key) const;
    // A placed note: its validator's length is the file's, its committed
    // field the file's modification time in nanoseconds.
    std::optional<Record> ReadPlacedRecord(const std::string& key) const;
    std::optional<Record> ReadRecordFile(const std::string& path, const char* header) const;
    Result<void> WriteRecordFile(const std::string& path, const char* header, const Record& record,
                                 bool durable) const;

    std::string dir_;
};

}  // namespace engine
