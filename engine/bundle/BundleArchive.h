#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Result.h"

struct zip;
struct zip_file;

namespace engine::bundle {

// A zip archive held in memory, read with libzip. One archive is used by
// one thread at a time; threads open archives of their own over the same
// bytes, which are never changed.
class BundleArchive {
  public:
    struct Entry {
        std::string name;
        uint64_t size = 0;  // unpacked, as the archive declares it
        uint64_t index = 0;
    };

    // The archive over `bytes`, with its entries listed; BadData naming
    // `label` when it is no zip or an entry cannot be used:
    // "LABEL: not a zip archive (WHY)".
    static Result<BundleArchive> Open(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                      std::string label);

    const std::string& label() const { return label_; }
    // Every entry, folders left out.
    const std::vector<Entry>& entries() const { return entries_; }
    const Entry* Find(std::string_view name) const;

    // The whole entry, unpacked; see EntryStream for the checks.
    Result<std::vector<uint8_t>> Read(const Entry& entry) const;

  private:
    friend class EntryStream;
    struct Discard {
        void operator()(::zip* archive) const;
    };
    using Handle = std::unique_ptr<::zip, Discard>;

    BundleArchive(std::shared_ptr<const std::vector<uint8_t>> bytes, std::string label,
                  Handle archive, std::vector<Entry> entries);

    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    std::string label_;
    Handle archive_;
    std::vector<Entry> entries_;
    // Each name's first entry: a manifest may name as many assets as the
    // archive has entries, and each is looked up. The names are views of
    // entries_, whose strings stay where they are when the archive moves.
    std::unordered_map<std::string_view, size_t> byName_;
};

// Reads one entry of an archive from its start. An entry that unpacks to
// more or less than it declares, or fails its checksum, is BadData naming
// the bundle and the entry. The archive and the entry outlive the stream.
class EntryStream {
  public:
    static Result<EntryStream> Open(const BundleArchive& archive,
                                    const BundleArchive::Entry& entry);

    // Exactly `count` bytes into `out`.
    Result<void> Read(uint8_t* out, uint64_t count);
    // Checks that nothing is left after what was read, and closes the entry.
    Result<void> ExpectEnd();

  private:
    struct Close {
        void operator()(zip_file* file) const;
    };

    EntryStream(const BundleArchive& archive, const BundleArchive::Entry& entry,
                std::unique_ptr<zip_file, Close> file);
    Error Failure(const std::string& why) const;

    const BundleArchive* archive_;
    const BundleArchive::Entry* entry_;
    std::unique_ptr<zip_file, Close> file_;
};

}  // namespace engine::bundle
