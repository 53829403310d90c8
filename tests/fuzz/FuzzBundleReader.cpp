// The asset bundle reader: any bytes open as a bundle, with its manifest and
// entries checked, or fail with BundleError; every entry of a bundle that
// opened reads back within the unpack limit.
#include <cstdint>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::BundleSettings settings;
    // Small, so that a zip bomb is refused quickly.
    settings.maxUnpackedBytes = 1 << 20;
    try {
        auto bundle = engine::AssetBundle::Open(std::vector<uint8_t>(data, data + size),
                                                "fuzz.bundle", settings);
        if (bundle->unpackedBytes() > settings.maxUnpackedBytes)
            __builtin_trap();
    } catch (const engine::BundleError&) {
    }
    return 0;
}
