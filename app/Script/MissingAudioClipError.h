#pragma once

#include <stdexcept>
#include <string>

namespace app {

// No clip of the asked name exists; the message names it.
class MissingAudioClipError : public std::runtime_error {
  public:
    explicit MissingAudioClipError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace app
