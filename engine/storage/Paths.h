#pragma once

#include <string>
#include <string_view>

namespace engine {

// The folders the app works with. All paths are UTF-8.
struct Paths {
    std::string dataDir;       // persistent, private data: unit folders, preferences
    std::string assetsDir;     // packaged read-only assets, copied out before use
    std::string namedAssetsDir;  // packaged resources: clips, pictures
    std::string scenesDir;     // NAME.json scene files
    std::string stagingDir;    // dataDir + "/.staging"; Storage fills it in when empty

    // $XDG_DATA_HOME/appName, or $HOME/.local/share/appName when XDG_DATA_HOME
    // is unset, empty or relative (a relative value is invalid there and is
    // ignored). Throws IoError when neither variable gives a folder.
    static std::string DefaultDataDir(std::string_view appName);
};

}  // namespace engine
