/*
 * Fills the folder in two passes, links to the build's assets first and the given texts over them,
 * so an asset without a replacement is read from the build's own file.
 */
#include "tests/harness/AssetsOverlay.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/harness/TestEngine.h"

namespace engine::test {

namespace fs = std::filesystem;

std::string BuildAssetsRoot() {
    return POMLARO_ASSETS_DIR;
}

AssetsOverlay::AssetsOverlay(const std::map<std::string, std::string>& files)
    : root_(MakeTempDir("pomlaro-assets")) {
    const fs::path from = BuildAssetsRoot();
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        if (!entry.is_regular_file())
            continue;
        const fs::path target = fs::path(root_) / fs::relative(entry.path(), from);
        fs::create_directories(target.parent_path());
        fs::create_symlink(entry.path(), target);
    }
    for (const auto& [relative, text] : files) {
        const fs::path target = fs::path(root_) / relative;
        fs::create_directories(target.parent_path());
        // The link goes first: opening the path through it would overwrite the build's own asset.
        // For an added file there is nothing to remove, and the call just returns false.
        fs::remove(target);
        std::ofstream out(target, std::ios::binary);
        out << text;
        if (!out)
            throw std::runtime_error("cannot write " + target.string());
    }
}

AssetsOverlay::~AssetsOverlay() {
    std::error_code ec;
    fs::remove_all(root_, ec);
}

}  // namespace engine::test
