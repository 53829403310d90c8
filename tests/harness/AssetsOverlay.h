#pragma once

#include <map>
#include <string>

namespace engine::test {

// A temporary packaged-assets folder: every file of the build's assets,
// linked, with some files added or replaced by texts of the test's own
// ("scenes/Probe.json", "templates/UnitTile.json"). Removed afterwards.
class AssetsOverlay {
  public:
    explicit AssetsOverlay(const std::map<std::string, std::string>& files);
    ~AssetsOverlay();
    AssetsOverlay(const AssetsOverlay&) = delete;
    AssetsOverlay& operator=(const AssetsOverlay&) = delete;

    // For TestEngineOptions::assetsRoot.
    const std::string& root() const { return root_; }

  private:
    std::string root_;
};

// The build's packaged assets folder.
std::string BuildAssetsRoot();

}  // namespace engine::test
