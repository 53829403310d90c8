#pragma once

#include <stdexcept>
#include <string>

namespace app {

// A clip name the scene's list lacks: a fault of the scene's set-up.
class AudioClipNotListedError : public std::out_of_range {
  public:
    explicit AudioClipNotListedError(const std::string& message) : std::out_of_range(message) {}
};

}  // namespace app
