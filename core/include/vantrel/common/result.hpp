#pragma once
// Results and errors. Every fallible operation returns Result<T, E>, where E is the error
// type of the subsystem doing the work. An error carries what kind of failure it is and a
// message of the form "context: cause"; the code that knows the context adds the prefix.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel {

template <class T, class E>
using Result = std::expected<T, E>;

// The common shape of a subsystem's error: an enumeration of kinds and the message text.
// A subsystem declares `using ArchiveError = Error<ArchiveErrorKind>;` or its own type.
template <class Kind>
struct Error {
  Kind kind{};
  std::string message;

  // The same error with `context` put in front of its message ("insert sqlar: " + cause).
  [[nodiscard]] Error with_context(std::string_view context) const {
    return Error{kind, std::string(context) + message};
  }
  friend bool operator==(const Error&, const Error&) = default;
};

// An error that is only a message, for the small shared toolkits (JSON, files, crypto).
struct MessageError {
  std::string message;
  [[nodiscard]] MessageError with_context(std::string_view context) const {
    return MessageError{std::string(context) + message};
  }
  friend bool operator==(const MessageError&, const MessageError&) = default;
};

template <class E>
[[nodiscard]] std::unexpected<std::decay_t<E>> fail(E&& error) {
  return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

}  // namespace vantrel
