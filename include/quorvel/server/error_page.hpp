#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/host/error.hpp"

namespace quorvel {

/// The forms of an error page. Any other number gives plain text too.
struct ErrorFormat {
  enum : int { HTML = 1, SOAPFault = 2, PlainText = 3 };
};

/// The page that describes `error` and the call stack, which whoever made the request gets to see. It is the
/// error block of the HTTP workers. Thread-safe.
///
/// - `log`: the error is also written to `logFile`, or else to the error log.
/// - `format`: by default a SOAP fault on a worker whose request `isSOAP`, and otherwise HTML.
/// - `leave`: the page is passed to `Break`, and not returned.
std::string QVHTTPERRORHANDLER(const Error& error, std::optional<std::string_view> logFile = {},
                               bool log = true, std::optional<int> format = {}, bool leave = true);

/// The same for an `Error` in a value. A text is returned as it is, whatever the other arguments say. Any
/// other value is shown as its text; it is not logged, and by default its page is returned.
std::string QVHTTPERRORHANDLER(const Value& error, std::optional<std::string_view> logFile = {},
                               bool log = true, std::optional<int> format = {},
                               std::optional<bool> leave = {});

}  // namespace quorvel
