#pragma once

#include <stdexcept>

namespace engine {

// A preference store operation that failed: the message names the operation,
// the database file and SQLite's reason.
class PreferenceStoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace engine
