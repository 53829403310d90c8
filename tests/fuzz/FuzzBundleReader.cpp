// The asset bundle reader: any bytes open as a bundle, with its manifest and
// entries checked, or fail with an error; every entry of a bundle that
// opened reads back whole or fails with an error. The same bytes are
// also read as a manifest's text: a zip's checksums turn nearly every
// change of a packed manifest into a refused entry, so the manifest reader
// would otherwise see hardly any of the fuzzer's inputs.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleArchive.h"
#include "engine/bundle/BundleFormat.h"

namespace {

void ReadEveryEntry(const std::vector<uint8_t>& bytes) {
    const auto archive = engine::bundle::BundleArchive::Open(
        std::make_shared<const std::vector<uint8_t>>(bytes), "fuzz.bundle");
    if (!archive)
        return;
    for (const auto& entry : archive->entries()) {
        const auto read = archive->Read(entry);
        if (read && read->size() != entry.size)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::BundleSettings settings;
    // Small, so that a zip bomb is refused quickly.
    settings.maxUnpackedBytes = 1 << 20;
    const std::vector<uint8_t> bytes(data, data + size);
    auto bundle = engine::AssetBundle::Open(bytes, "fuzz.bundle", settings);
    if (bundle) {
        if ((*bundle)->unpackedBytes() > settings.maxUnpackedBytes)
            __builtin_trap();
        // Within the limit, so every entry may be unpacked.
        ReadEveryEntry(bytes);
    }
    const auto manifest = engine::bundle::ReadManifest(
        std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.bundle");
    (void)manifest;
    return 0;
}
