#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvel/host/value.hpp"

namespace quorvel {

/// A runtime error. A text that is empty counts as not set.
class Error : public virtual Object {
 public:
  std::string subSystem;
  std::optional<std::int64_t> subCode;
  std::string description;
  std::string operation;
  int severity = 2;  ///< 1 is a warning, anything above an error.
  int osCode = 0;
  Value cargo;
  std::string filename;
};

/// An error of the host runtime itself: its subsystem is "BASE".
Error BaseError(std::string description, std::string operation = {});

/// What the default error block throws.
class RuntimeError : public std::runtime_error {
 public:
  explicit RuntimeError(const Error& error);
  const Error& error() const { return *error_; }

 private:
  std::shared_ptr<const Error> error_;
};

/// An error block. It may throw, `Break` or return; after a return, the function that raised the error goes
/// on and gives its failure result.
using ErrorHandler = std::function<void(const Error&)>;

/// The calling thread's error block. Each thread starts with one that throws a `RuntimeError`.
ErrorHandler ErrorBlock();

/// Replaces the calling thread's error block (null for the default one) and returns the previous one.
ErrorHandler ErrorBlock(ErrorHandler handler);

/// Installs an error block for the length of a scope.
class ErrorBlockScope {
 public:
  explicit ErrorBlockScope(ErrorHandler handler) : previous_(ErrorBlock(std::move(handler))) {}
  ~ErrorBlockScope() { ErrorBlock(std::move(previous_)); }
  ErrorBlockScope(const ErrorBlockScope&) = delete;
  ErrorBlockScope& operator=(const ErrorBlockScope&) = delete;

 private:
  ErrorHandler previous_;
};

/// Hands `error` to the calling thread's error block.
void Raise(const Error& error);

/// What `Break` throws. It is no `std::exception`, so that handlers of those let it pass.
struct BreakSignal {
  Value value;
};

/// Leaves the innermost recovery sequence (`Recover`) with a value.
[[noreturn]] void Break(Value value = {});

/// An error block that leaves the recovery sequence with the error as its value.
[[noreturn]] void BreakWithError(const Error& error);

namespace detail {
Value RecoverFromCurrentException();
}

/// Runs `body` as a recovery sequence. Returns nothing if it ran to its end, and otherwise the value of the
/// `Break` that left it. An exception counts as a runtime error: the error block sees it, and the result is
/// the value that the block breaks with, or else the `Error`. Only `Thread::Quit` passes through.
template <class Body>
std::optional<Value> Recover(Body&& body) {
  try {
    std::forward<Body>(body)();
    return std::nullopt;
  } catch (...) {
    return std::make_optional(detail::RecoverFromCurrentException());
  }
}

/// One level of a call stack.
struct StackFrame {
  std::string procName;  ///< Qualified, without parameters.
  int procLine = 0;      ///< 0 without debug information.
};

/// Up to `count` levels of the calling thread's stack, from level `first` on; level 0 is the caller. Frames
/// of the standard library are not counted. Slow: meant for reporting errors.
std::vector<StackFrame> CallStack(std::size_t first, std::size_t count);

/// The `errno` of the calling thread's last failed file or system operation.
int DosError();

/// The system's text for an `errno`; "" if it has none.
std::string DosErrorMessage(int code);

}  // namespace quorvel
