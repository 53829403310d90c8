#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace engine {

// The app's packaged, read-only assets: a folder on the disk, or a zip
// archive holding the same tree, as a phone's package holds them. Assets
// are named by relative paths with "/" ("scenes/Main.json"); a name that is
// absolute or holds ".." is refused. Reads may come from any thread.
class AssetSource {
  public:
    virtual ~AssetSource() = default;

    // Opens a folder, or the zip archive at `location` (a file): NotFound
    // when there is nothing there, BadData when the file is not a zip archive.
    static Result<std::shared_ptr<const AssetSource>> Open(const std::string& location);

    // The same assets seen from inside one of their folders: "scenes" makes
    // "Main.json" read "scenes/Main.json".
    static std::shared_ptr<const AssetSource> Within(std::shared_ptr<const AssetSource> source,
                                                     std::string folder);

    // What the assets are, for the log: "folder /usr/share/pomlaro",
    // "archive /usr/share/pomlaro/assets.zip".
    virtual std::string Describe() const = 0;
    // Where one asset is, for messages: "/usr/share/pomlaro/scenes/Main.json",
    // "/usr/share/pomlaro/assets.zip:scenes/Main.json".
    virtual std::string Locate(std::string_view name) const = 0;

    // Whether a file of that name is among the assets (false for a folder
    // and for a refused name).
    virtual bool Contains(std::string_view name) const = 0;
    // The names of the files directly in `folder` ("fonts/fallback"), as
    // full names ("fonts/fallback/10-NotoSans-Regular.ttf"), sorted; none
    // for a folder that is not there.
    virtual std::vector<std::string> List(std::string_view folder) const = 0;
    // The whole asset: NotFound when there is none of that name, Refused for
    // a name that leaves the assets, Io when it cannot be read, BadData when
    // the archive's entry is damaged. The text names the asset and where it
    // was looked for.
    virtual Result<std::vector<uint8_t>> Read(std::string_view name) const = 0;
    Result<std::string> ReadText(std::string_view name) const;

    // The asset's own file on the disk when the assets are a folder, so that
    // a library can open it by path; empty inside an archive.
    virtual std::string FilePath(std::string_view name) const = 0;
};

// Whether `name` stays inside the assets: relative, no "..", no "\", not empty.
bool IsAssetName(std::string_view name);

}  // namespace engine
