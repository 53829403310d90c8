#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

    // Throws BundleError "LABEL: not a zip archive (WHY)".
    BundleArchive(std::shared_ptr<const std::vector<uint8_t>> bytes, std::string label);
    ~BundleArchive();
    BundleArchive(const BundleArchive&) = delete;
    BundleArchive& operator=(const BundleArchive&) = delete;

    const std::string& label() const { return label_; }
    // Every entry, folders left out.
    const std::vector<Entry>& entries() const { return entries_; }
    const Entry* Find(std::string_view name) const;

    // The whole entry, unpacked; see EntryStream for the checks.
    std::vector<uint8_t> Read(const Entry& entry) const;

  private:
    friend class EntryStream;
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    std::string label_;
    ::zip* archive_ = nullptr;
    std::vector<Entry> entries_;
    // Each name's first entry: a manifest may name as many assets as the
    // archive has entries, and each is looked up.
    std::unordered_map<std::string_view, size_t> byName_;
};

// Reads one entry of an archive from its start. An entry that unpacks to
// more or less than it declares, or fails its checksum, throws BundleError
// naming the bundle and the entry.
class EntryStream {
  public:
    EntryStream(const BundleArchive& archive, const BundleArchive::Entry& entry);
    ~EntryStream();
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    // Exactly `count` bytes into `out`.
    void Read(uint8_t* out, uint64_t count);
    // Checks that nothing is left after what was read.
    void ExpectEnd();

  private:
    [[noreturn]] void Fail(const std::string& why) const;

    const BundleArchive& archive_;
    const BundleArchive::Entry& entry_;
    zip_file* file_ = nullptr;
};

}  // namespace engine::bundle
