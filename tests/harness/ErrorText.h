#pragma once

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/Result.h"

namespace engine {

// Shows an Error in test failures as "kind: context".
inline void PrintTo(const Error& error, std::ostream* out) {
    *out << ErrorKindName(error.kind) << ": " << error.context;
}

// The text of a failure of a request or a load, "" when there is none, so a
// test can match it against what it expects.
inline std::string TextOf(const std::optional<Error>& error) {
    return error ? error->Text() : std::string();
}

// The text of a step's failure, "" when it went well.
inline std::string TextOf(const Result<void>& result) {
    return result ? std::string() : result.error().Text();
}

// The text of a failure to make a value, "" when it was made.
template <class T>
std::string TextOf(const Result<T>& result) {
    return result ? std::string() : result.error().Text();
}

}  // namespace engine

namespace engine::test {

// The value of a step that a test needs to succeed, where an ASSERT cannot
// stand (a member's initializer, a helper). A failure throws, so gtest fails
// the test with the error's kind and text instead of the process aborting on
// the value of a failed result.
template <class T>
T Must(Result<T> result) {
    if (!result) {
        const Error& e = result.error();
        throw std::runtime_error(std::string(ErrorKindName(e.kind)) + ": " + e.context);
    }
    return std::move(result).value();
}

inline void Must(const Result<void>& result) {
    if (!result) {
        const Error& e = result.error();
        throw std::runtime_error(std::string(ErrorKindName(e.kind)) + ": " + e.context);
    }
}

}  // namespace engine::test
