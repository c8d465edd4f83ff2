#include "quorvel/host/error.hpp"

#include <cstring>
#include <utility>

#include "host/quit.hpp"
#include "platform/last_error.hpp"

namespace quorvel {
namespace {

// A thread's error block is reached through a plain pointer, because errors can still be raised after the
// thread's own objects are destroyed: the library shuts down later than that.
thread_local ErrorHandler* threadHandler = nullptr;

void ReleaseHandlerWithThread() {
  thread_local const struct Owner {
    ~Owner() { delete std::exchange(threadHandler, nullptr); }
  } owner;
}

[[noreturn]] void ThrowError(const Error& error) { throw RuntimeError(error); }

std::string Describe(const Error& error) {
  std::string result = error.subSystem;
  if (error.subCode) result += '/' + std::to_string(*error.subCode);
  result += (result.empty() ? "" : ": ") + error.description;
  const std::string& subject = error.filename.empty() ? error.operation : error.filename;
  return subject.empty() ? result : result + " (" + subject + ')';
}

Error CurrentError() {
  try {
    throw;
  } catch (const RuntimeError& failure) {
    return failure.error();
  } catch (const std::exception& failure) {
    return BaseError(failure.what());
  } catch (...) {
    return BaseError("Unknown exception");
  }
}

// The value of the `Break` that is in flight; nothing for any other exception.
std::optional<Value> CurrentBreakValue() {
  try {
    throw;
  } catch (const BreakSignal& signal) {
    return std::make_optional(signal.value);
  } catch (const detail::QuitSignal&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

Error BaseError(std::string description, std::string operation) {
  Error error;
  error.subSystem = "BASE";
  error.description = std::move(description);
  error.operation = std::move(operation);
  return error;
}

RuntimeError::RuntimeError(const Error& error)
    : std::runtime_error(Describe(error)), error_(std::make_shared<Error>(error)) {}

ErrorHandler ErrorBlock() { return threadHandler ? *threadHandler : ThrowError; }

ErrorHandler ErrorBlock(ErrorHandler handler) {
  if (!threadHandler) {
    threadHandler = new ErrorHandler(ThrowError);
    ReleaseHandlerWithThread();
  }
  return std::exchange(*threadHandler, handler ? std::move(handler) : ThrowError);
}

// The block runs as a copy, since it may replace itself.
void Raise(const Error& error) { ErrorBlock()(error); }

void Break(Value value) { throw BreakSignal{std::move(value)}; }

void BreakWithError(const Error& error) { Break(std::make_shared<Error>(error)); }

Value detail::RecoverFromCurrentException() {
  if (auto value = CurrentBreakValue()) return std::move(*value);
  auto error = std::make_shared<Error>(CurrentError());
  try {
    Raise(*error);
  } catch (...) {
    if (auto value = CurrentBreakValue()) return std::move(*value);
  }
  return error;
}

int DosError() { return platform::LastError(); }

std::string DosErrorMessage(int code) {
  const char* message = strerrordesc_np(code);
  return message ? message : "";
}

}  // namespace quorvel
