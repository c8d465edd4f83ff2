/*
 * Turns a worker's current request into one line of the transfer log, and names the columns of
 * that line. A set of bits chooses the fields; LogFieldNames and LogLine both walk it from the
 * lowest bit up, so names and values stay in step as long as the name table follows the order of
 * the bits. FieldValue supplies the text of one field and masks session handles in it; LogLine
 * then replaces blanks and control characters in one place. Everything is read from the worker at
 * the time of the call, so the line must be made before the request's counts are reset.
 */
#include "server/log_format.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "quorvel/foundation/base64.hpp"
#include "quorvel/foundation/dates.hpp"
#include "quorvel/foundation/timing.hpp"
#include "quorvel/foundation/url_encoding.hpp"
#include "quorvel/host/runtime.hpp"
#include "quorvel/server/http_server.hpp"

namespace quorvel::detail {
namespace {

// In the order of the bits.
constexpr std::array<std::string_view, 21> fieldNames = {"date",
                                                         "time",
                                                         "c-ip",
                                                         "cs-username",
                                                         "s-sitename",
                                                         "s-computername",
                                                         "s-ip",
                                                         "s-port",
                                                         "cs-method",
                                                         "cs-uri-stem",
                                                         "cs-uri-query",
                                                         "sc-status",
                                                         "sc-win32-status",
                                                         "sc-bytes",
                                                         "cs-bytes",
                                                         "time-taken",
                                                         "cs-version",
                                                         "cs-host",
                                                         "cs(User-Agent)",
                                                         "cs(Cookie)",
                                                         "cs(Referer)"};

std::string Header(const qvHTTPRequest& request, std::string_view name) {
  return request.GetHeader(name).value_or("");
}

std::string BasicUser(std::string_view authorization) {
  constexpr std::string_view scheme = "Basic";
  // The scheme alone has to be caught here: "Basic" has 5 characters, and taking the rest from
  // position 6 would throw.
  if (!text::StartsWithNoCase(authorization, scheme) || authorization.size() == scheme.size()) return {};
  const std::string credentials = QVBASE64DECODE(authorization.substr(scheme.size() + 1));
  const auto user = text::Cut(credentials, ":");
  // Only the part before the colon is returned, which keeps the password out of the log: "ann:pw"
  // gives "ann". Credentials without a colon give no user.
  return std::string(user.found ? user.before : "");
}

// Hides the value of each pair that a request would find under `tag`.
std::string MaskSession(std::string_view pairs, std::string_view separators, std::string_view tag) {
  std::string masked;
  while (!pairs.empty()) {
    const std::string_view pair = pairs.substr(0, pairs.find_first_of(separators));
    const auto [name, value, hasValue] = text::Cut(pair, "=");
    // An escaped name such as "%73id" means the same variable as "sid", so names are compared
    // unescaped. The output keeps the name as the client wrote it.
    const std::string plainName = QVUNESCAPE(name);
    const bool isSession = hasValue && text::EqualsNoCase(text::Trim(plainName, " +"), text::Trim(tag));
    masked += isSession ? text::Concat(name, "=***") : pair;
    masked += pairs.substr(pair.size(), 1);
    // The last pair has no separator behind it, so the minimum keeps the step within the text.
    // With the tag "sid", "a=1&sid=42" becomes "a=1&sid=***".
    pairs.remove_prefix(std::min(pair.size() + 1, pairs.size()));
  }
  return masked;
}

std::string FieldValue(int field, const qvHTTPThread& worker, const qvHTTPServer& server) {
  const qvHTTPRequest& request = worker.HTTPRequest;
  switch (field) {
    case LogField::Date: return __DTOS(Date::Today());
    case LogField::ClockTime: return Time();
    case LogField::ClientIP: return qvSocket::InetNtoA(worker.RemoteAddr());
    case LogField::UserName: return BasicUser(Header(request, "Authorization"));
    case LogField::SiteName: return AppName();
    case LogField::ComputerName: return qvSocket::LocalName();
    case LogField::ServerIP: return qvSocket::InetNtoA(worker.LocalAddr());
    case LogField::ServerPort:
      return std::to_string(worker.LocalPort().value_or(server.LocalPort().value_or(0)));
    case LogField::Method: return request.Command;
    case LogField::UriStem: return request.EscapedPath();
    case LogField::UriQuery: return MaskSession(request.eQuery, "&", server.SessionTag);
    case LogField::Status: return std::to_string(worker.HTTPResponse.StatusCode);
    case LogField::ErrorCode: return std::to_string(worker.ErrorCode);
    case LogField::BytesSent: return std::to_string(worker.SendCount());
    case LogField::BytesReceived: return std::to_string(worker.RecvCount());
    case LogField::TimeTaken: return std::to_string(TicksSince(request.Timer));
    case LogField::Version: return "HTTP/" + request.HTTPVersion;
    case LogField::Host: return Header(request, "Host");
    case LogField::UserAgent: return Header(request, "User-Agent");
    case LogField::Cookie: return MaskSession(request.Cookie, ";", server.SessionTag);
    // Only Referer is left for this case, as LogLine passes single bits from Date to Referer. The
    // "?" separates as well, so the first variable is seen on its own: "/p?sid=42&a=1" becomes
    // "/p?sid=***&a=1".
    default: return MaskSession(Header(request, "Referer"), "?&", server.SessionTag);
  }
}

// The parameter is unsigned so that bytes from 0x80 up, as in UTF-8 text, are kept; as negative
// values of a signed char they would count as control characters.
bool IsBlankOrControl(unsigned char c) { return c <= ' ' || c == '\x7F'; }

}  // namespace

std::string LogFieldNames(int fields) {
  std::string names;
  for (std::size_t bit = 0; bit < fieldNames.size(); ++bit) {
    // Referer has the highest bit and ends the list without a blank. Any other name is followed by
    // one: 3 gives "date time ".
    if (fields & (1 << bit)) names.append(fieldNames[bit]).append(1 << bit == LogField::Referer ? "" : " ");
  }
  return names;
}

std::string LogLine(int fields, const qvHTTPThread& worker, const qvHTTPServer& server) {
  std::string line;
  for (int field = LogField::Date; field <= LogField::Referer; field <<= 1) {
    if (!(fields & field)) continue;
    std::string value = FieldValue(field, worker, server);
    // A blank inside a value would shift the columns behind it, and a line break would split the
    // entry: "My Browser 1" is written as "My+Browser+1". An empty value becomes "-" for the same
    // reason, so that its column stays in place.
    std::ranges::replace_if(value, IsBlankOrControl, '+');
    line.append(value.empty() ? "-" : value).append(" ");
  }
  return line;
}

}  // namespace quorvel::detail
