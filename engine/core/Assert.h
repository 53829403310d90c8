#pragma once

// ENGINE_ASSERT(condition, message) states an invariant the code relies on.
// In debug and sanitizer builds (no NDEBUG) a broken one prints the file,
// the line, the condition and the message to standard error and aborts, so
// the fault shows where it happens instead of as a wrong value later; in a
// release build the check compiles to nothing. Failures that input, files or
// peers can cause are Results, never assertions.

namespace engine::detail {
[[noreturn]] void AssertionFailed(const char* file, int line, const char* condition,
                                  const char* message);
}  // namespace engine::detail

#ifdef NDEBUG
#define ENGINE_ASSERT(condition, message) ((void)0)
#else
#define ENGINE_ASSERT(condition, message)                                                   \
    ((condition) ? (void)0                                                                  \
                 : ::engine::detail::AssertionFailed(__FILE__, __LINE__, #condition, message))
#endif
