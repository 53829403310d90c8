#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/core/Assert.h"

namespace engine {

// What kind of failure an Error is; callers branch on this, never on the text.
enum class ErrorKind {
    NotFound,     // a file, folder, entry or name that is not there
    Io,           // reading, writing, moving or opening a file failed
    BadData,      // input that is not in its format: a broken file, a malformed text
    TooLarge,     // input past a limit set by the caller or the format
    Unsupported,  // something the build or the platform cannot do
    Network,      // a transfer that failed on the way
    Refused,      // a request that a rule or a peer turned down
    Usage,        // arguments or flags given wrongly
};

// Names the kind in log lines and test output ("not found").
std::string_view ErrorKindName(ErrorKind kind);

// A failure as a value: its kind and the context a reader of the log needs
// (what was asked, of which file or URL, and why it failed).
struct Error {
    ErrorKind kind;
    std::string context;

    // "context" alone; the kind is for code, the context for people.
    const std::string& Text() const { return context; }
    // The same failure with what the caller was doing in front:
    // Error{k, "no such file"}.Within("cannot open x") says
    // "cannot open x: no such file".
    Error Within(std::string_view outer) const {
        return Error{kind, std::string(outer) + ": " + context};
    }
    bool operator==(const Error&) const = default;
};

// A value or the Error that kept it from being made. Reading the value of a
// failed result (or the error of a good one) is a bug, asserted in debug.
template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        ENGINE_ASSERT(ok(), "the value of a failed result was read");
        return std::get<0>(v_);
    }
    const T& value() const& {
        ENGINE_ASSERT(ok(), "the value of a failed result was read");
        return std::get<0>(v_);
    }
    T&& value() && {
        ENGINE_ASSERT(ok(), "the value of a failed result was read");
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const {
        ENGINE_ASSERT(!ok(), "the error of a good result was read");
        return std::get<1>(v_);
    }

  private:
    std::variant<T, Error> v_;
};

// A step that gives nothing back but can fail.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    const Error& error() const {
        ENGINE_ASSERT(failed_, "the error of a good result was read");
        return error_;
    }

  private:
    Error error_{ErrorKind::BadData, {}};
    bool failed_ = false;
};

// The good result of a step that gives nothing back.
inline Result<void> Ok() {
    return {};
}

}  // namespace engine
