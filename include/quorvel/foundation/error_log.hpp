#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/host/value.hpp"

// The error log. Everything here is thread-safe.

namespace quorvel {

/// The name of the log: "qvlerror.log", in the current directory, until it is set.
std::string ErrorLogFile();
void ErrorLogFile(std::string_view fileName);

/// Appends an entry to `fileName`, or else to `ErrorLogFile()`: a header with the time, the thread and the
/// versions (with `tls` those of OpenSSL too), the error, and with `callStack` the functions that led to the
/// caller. An `Error` is written field by field, any other object as a socket that failed with `code`, and
/// any other value as its text. With `display` the error is then shown to the user, which blocks (see
/// `__FLASH`). An entry that cannot be written is lost without notice.
void QVERRORLOG(const Value& error, ErrorNumber code = 0, bool tls = false,
                std::optional<std::string_view> fileName = {}, bool display = false, bool callStack = true);
void QVERRORLOG(const Object& error, ErrorNumber code = 0, bool tls = false,
                std::optional<std::string_view> fileName = {}, bool display = false, bool callStack = true);

}  // namespace quorvel
