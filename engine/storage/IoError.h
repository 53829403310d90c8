#pragma once

#include <stdexcept>
#include <string>

namespace engine {

// A file operation that failed. The message names the operation, the path and
// the system's reason; path() gives the path alone.
class IoError : public std::runtime_error {
  public:
    IoError(const std::string& message, std::string path)
        : std::runtime_error(message), path_(std::move(path)) {}

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace engine
