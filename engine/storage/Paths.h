#pragma once

#include <string>

namespace engine {

// The folders of the app's own files. All paths are UTF-8.
struct Paths {
    std::string dataDir;     // persistent, private data: unit folders, preferences
    std::string stagingDir;  // dataDir + "/.staging"; Storage fills it in when empty
};

}  // namespace engine
