#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/Result.h"

namespace engine::test {

// The value of a step that a test needs to succeed. A failure throws, so
// gtest fails the test with the error's kind and text instead of the
// process aborting on the value of a failed result.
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
