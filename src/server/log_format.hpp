#pragma once

#include <string>

// What the fields of the transfer log are called, and what they hold. `fields` is a sum of `LogField`s.

namespace quorvel {
class qvHTTPServer;
class qvHTTPThread;
}  // namespace quorvel

namespace quorvel::detail {

/// The list of the "#Fields: " line.
std::string LogFieldNames(int fields);

/// The line for the worker's current request. No field holds a blank, a control character or a session's
/// handle.
std::string LogLine(int fields, const qvHTTPThread& worker, const qvHTTPServer& server);

}  // namespace quorvel::detail
