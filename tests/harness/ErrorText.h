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

// The value of a result a test cannot go on without, where an ASSERT cannot
// stand (a member's initializer, a helper); a failure throws its text, which
// fails the test with it.
template <class T>
T ValueOrThrow(Result<T> result) {
    if (!result)
        throw std::runtime_error(std::string(ErrorKindName(result.error().kind)) + ": " +
                                 result.error().Text());
    return std::move(result).value();
}

}  // namespace engine
