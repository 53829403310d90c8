#pragma once

#include <stdexcept>
#include <string>

namespace engine {

// An audio device that cannot open. The message says why.
class AudioError : public std::runtime_error {
  public:
    explicit AudioError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace engine
