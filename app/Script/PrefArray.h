#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace app {

// Saves and restores arrays of 32-bit integers in the preference store, as
// one text value per key: the elements in decimal, joined by "_" ("1_0_0").
class PrefArray {
  public:
    // A stored text that is not an array of 32-bit decimal integers.
    class FormatError : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
    };

    // Replaces the value under Key with the joined text of Data. A store
    // that cannot take it logs the failure at error level and returns it.
    engine::Result<void> SaveArray(const std::string& Key, const std::vector<int32_t>& Data);
    // The array stored under Key: one element per "_"-separated piece, or
    // the store's failure to read it. Throws FormatError when a piece is not
    // a decimal 32-bit integer (the empty text, a missing key, "3__4", "3_",
    // "x_1"); no partial array comes back.
    engine::Result<std::vector<int32_t>> LoadArray(const std::string& Key);
    engine::Result<bool> KeyState(const std::string& Key);

    // The stored form and its reading, without the store.
    static std::string Join(const std::vector<int32_t>& Data);
    static std::vector<int32_t> Split(std::string_view text);
};

}  // namespace app
