#pragma once

#include <stdexcept>
#include <string>

namespace engine {

// A scene that cannot be loaded. The message names the file, the object
// path and the offending name.
class SceneLoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace engine
