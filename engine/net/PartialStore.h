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
// If-Range) and the file's whole length, 0 when unknown.
struct PartialValidator {
    std::string value;
    uint64_t length = 0;

    bool operator==(const PartialValidator&) const = default;
};

// The folder where downloads that may be resumed keep their bytes when they
// break off, across runs. Each partial is a pair of files named by a hash of
// its target path and URL: KEY.part holds the bytes received so far, and
// KEY.validator (written before the first byte, durably) names the target,
// the URL and the version the bytes belong to. Bytes without a validator
// that names the same target and URL are never resumed.
//
// The store keeps no state of its own: the worker thread works on the pair
// of one transfer, the main thread only on pairs no transfer uses.
class PartialStore {
  public:
    static constexpr const char* kDataSuffix = ".part";
    static constexpr const char* kValidatorSuffix = ".validator";

    // An empty folder keeps nothing: no download is resumable.
    explicit PartialStore(std::string dir) : dir_(std::move(dir)) {}

    const std::string& dir() const { return dir_; }
    bool enabled() const { return !dir_.empty(); }

    // The name that both files of a partial start with.
    static std::string KeyFor(const std::string& target, const std::string& url);
    std::string DataPath(const std::string& key) const;
    std::string ValidatorPath(const std::string& key) const;

    // The validator kept for exactly this target and URL; nothing when it is
    // missing, unreadable or belongs to another download.
    std::optional<PartialValidator> ReadValidator(const std::string& target,
                                                  const std::string& url) const;
    // Stores the validator through a temporary file that is flushed and
    // renamed, so it is whole or absent after a crash.
    Result<void> WriteValidator(const std::string& target, const std::string& url,
                                const PartialValidator& validator) const;
    void RemoveValidator(const std::string& key) const;
    // Both files of the partial.
    void Remove(const std::string& key) const;

    // At start: removes partials last written longer than `maxAge` ago, and
    // files that do not make a pair (bytes without a validator, a validator
    // without bytes, unfinished temporary files).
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

    std::string dir_;
};

}  // namespace engine
