#pragma once

#include <stdexcept>
#include <string>

namespace engine {

// What kind of trouble a preference store operation met.
enum class PreferenceStoreFault {
    Other,
    // The file is not a sound database: garbage, truncated, bad pages.
    Damaged,
    // The file can be read but not changed: a full disk, a read-only file,
    // an input/output error on writing.
    Unwritable,
};

// A preference store operation that failed: the message names the operation,
// the database file and SQLite's reason.
class PreferenceStoreError : public std::runtime_error {
  public:
    explicit PreferenceStoreError(const std::string& what,
                                  PreferenceStoreFault fault = PreferenceStoreFault::Other)
        : std::runtime_error(what), fault_(fault) {}
    PreferenceStoreFault fault() const { return fault_; }

  private:
    PreferenceStoreFault fault_;
};

}  // namespace engine
