/*
 * Supplies the readable names of error kinds and the end of the line for a failed assertion, which
 * prints its place and condition to standard error and aborts the process.
 */
#include "engine/core/Result.h"

#include <cstdio>
#include <cstdlib>

namespace engine {

std::string_view ErrorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NotFound:
            return "not found";
        case ErrorKind::Io:
            return "input/output";
        case ErrorKind::BadData:
            return "bad data";
        case ErrorKind::TooLarge:
            return "too large";
        case ErrorKind::Unsupported:
            return "unsupported";
        case ErrorKind::Network:
            return "network";
        case ErrorKind::Refused:
            return "refused";
        case ErrorKind::Usage:
            return "usage";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    return "unknown";
}

namespace detail {

void AssertionFailed(const char* file, int line, const char* condition, const char* message) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s (%s)\n", file, line, message, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace detail
}  // namespace engine
