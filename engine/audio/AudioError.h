#pragma once

#include <stdexcept>
#include <string>

namespace engine {

// An audio failure: a device that cannot open, a mixer out of voices. The
// message says what and where.
class AudioError : public std::runtime_error {
  public:
    explicit AudioError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace engine
