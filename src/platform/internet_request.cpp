// Sending a request of the internet service, following its redirects, and reading its response.

#include <strings.h>

#include <algorithm>
#include <initializer_list>

#include "platform/internet_handles.hpp"

namespace quorvel::platform {
namespace {

constexpr int maxRedirects = 20;
// Bounds both a single read and the sum of what is skipped.
constexpr std::size_t maxRedirectBody = std::size_t{1024} * 1024;

using Lines = std::vector<std::string>;

// CR and LF each end a line. The empty piece between the two of a CRLF is passed over, as are
// blank lines.
template <class Visitor>
void ForEachLine(std::string_view text, Visitor visit) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
    if (end > 0) visit(text.substr(0, end));
    // The last line may lack an end; without the bound, the step past it would leave the text.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// The colon must follow the name at once: "Host: a" has it at 4, the length of "Host". Checking
// this first also keeps the comparison inside the line, and rules out lines without a colon.
bool HasName(std::string_view line, std::string_view name) {
  return line.find(':') == name.size() && ::strncasecmp(line.data(), name.data(), name.size()) == 0;
}

void Remove(Lines& lines, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    std::erase_if(lines, [name](const std::string& line) { return HasName(line, name); });
  }
}

// The first line of that name counts. A value of nothing but blanks gives "", which differs from a
// missing line.
std::optional<std::string> HeaderValue(std::string_view head, std::string_view name) {
  std::optional<std::string> value;
  ForEachLine(head, [&](std::string_view line) {
    if (value || !HasName(line, name)) return;
    value = line.substr(std::min(line.find_first_not_of(" \t", name.size() + 1), line.size()));
  });
  return value;
}

// The request's own lines go in first, so that a caller's line of the same name displaces them:
// "Accept: a" followed by "accept: b" leaves the second.
Lines HeaderLines(const InternetRequest& request, std::string_view headers) {
  Lines lines;
  const auto set = [&lines](std::string_view line) {
    Remove(lines, {line.substr(0, line.find(':'))});
    lines.emplace_back(line);
  };
  ForEachLine(request.ownHeaders, set);
  ForEachLine(headers, set);
  // These would describe a body that is no longer sent.
  if (request.bodyDropped) Remove(lines, {"Content-Type", "Content-Length"});
  // Filtered anew for each exchange, so a redirect back to the first origin gets these lines
  // again.
  if (request.origin != request.firstOrigin) {
    Remove(lines, {"Authorization", "Proxy-Authorization", "Cookie", "Host"});
  }
  return lines;
}

bool IsSecure(std::string_view origin) { return origin.starts_with("https:"); }

// Uses `find` rather than `[]`, so that asking leaves no entry behind for the origin.
std::uint32_t SecurityFlagsOf(const InternetRequest& request) {
  const auto& excused = request.connection->excused;
  const auto entry = excused.find(request.origin);
  return request.securityFlags | (entry != excused.end() ? entry->second : 0);
}

// Built afresh for each hop, because a redirect can change the URL, verb, body and credentials.
// The proxy's login is included at every hop, as the proxy belongs to the session and not to the
// server.
Exchange NextExchange(const InternetRequest& request, std::string_view headers, std::string_view body) {
  const InternetConnection& connection = *request.connection;
  const bool atFirstHost = request.origin == request.firstOrigin;
  Exchange exchange{.url = request.url,
                    .verb = request.verb,
                    .http10 = request.http10,
                    .headers = HeaderLines(request, headers),
                    .body = request.bodyDropped ? std::string_view() : body,
                    .proxy = connection.session->proxy,
                    .proxyBypass = connection.session->proxyBypass,
                    .proxyLogin = {OneLine(connection.proxyLogin.user), connection.proxyLogin.password},
                    .timeouts = request.timeouts};
  if (atFirstHost) exchange.login = {OneLine(connection.login.user), connection.login.password};
  if (IsSecure(request.origin)) {
    // Away from the first server no certificate file is named and `anonymous` is set, whatever the
    // connection has chosen.
    exchange.tls = {.origin = request.origin,
                    .securityFlags = SecurityFlagsOf(request),
                    .certificateFile = atFirstHost ? connection.certificateFile : "",
                    .anonymous = !atFirstHost || connection.anonymous};
  }
  return exchange;
}

// Leaves the request with a transfer whose head has come, or with none.
bool StartTransfer(InternetRequest& request, const Exchange& exchange) {
  for (std::int64_t attempt = 1;; ++attempt) {
    Transfer& transfer = request.transfer.emplace(request.connection->session->pool, exchange);
    if (transfer.AwaitHead()) return true;
    // Read before the reset, which destroys the transfer that holds it.
    const int error = transfer.Error();
    request.transfer.reset();
    // Only a failure to connect is worth another try. With `connectAttempts` at 3 there are up to
    // three tries; 0 still gives one, as the test follows the first.
    if (error != InternetError::CannotConnect || attempt >= request.connectAttempts) return Fail(error);
  }
}

// One of these statuses without a `Location` line is an ordinary response, and goes to the caller.
bool IsRedirect(const Transfer& transfer) {
  const int status = transfer.Status();
  const bool redirects = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  return redirects && HeaderValue(transfer.Head(), "Location");
}

// Reads the body of a redirect to its end, which keeps the connection. Gives the URL that it names, or "".
std::string FinishRedirect(Transfer& transfer) {
  for (std::size_t skipped = 0; skipped <= maxRedirectBody;) {
    const auto piece = transfer.Read(maxRedirectBody);
    // A failed read ends the skipping too, but not the redirect: its target came with the head.
    if (!piece || piece->empty()) return transfer.RedirectUrl();
    skipped += piece->size();
  }
  return {};
}

// Points the request at the place to which its response redirects.
bool Redirect(InternetRequest& request) {
  // Status and URL must be taken before the transfer is dropped.
  const int status = request.transfer->Status();
  std::string url = FinishRedirect(*request.transfer);
  request.transfer.reset();

  std::string origin = request.connection->session->pool.Library().OriginOf(url);
  // The count lives in the request and is not reset by another send: 20 redirects are followed in
  // all, and the 21st fails.
  if (origin.empty() || ++request.redirects > maxRedirects) return Fail(InternetError::RedirectFailed);
  if (IsSecure(request.origin) && !IsSecure(origin)) return Fail(InternetError::HttpsToHttpOnRedirect);
  // Stored only after the checks, so a refused redirect leaves the request pointing at the server
  // that sent it.
  request.url = std::move(url);
  request.origin = std::move(origin);

  // A 303 turns every verb but HEAD into GET, while 301 and 302 do so for POST alone. A PUT
  // answered with 302 is thus repeated with its body, as is anything after 307 or 308. The change
  // lasts for later sends.
  if (status == 303 ? request.verb != "HEAD" : status < 303 && request.verb == "POST") {
    request.verb = "GET";
    request.bodyDropped = true;
  }
  return true;
}

// There is no transfer before the first send, nor after one that failed.
Transfer* ResponseOf(const RequestHandle& request) {
  if (!request) return Fail<Transfer*>(InternetError::InvalidHandle);
  return request->transfer ? &*request->transfer : Fail<Transfer*>(InternetError::IncorrectHandleState);
}

}  // namespace

bool HttpSendRequestA(const RequestHandle& request, std::string_view headers, std::string_view body) {
  if (!request) return Fail(InternetError::InvalidHandle);
  // Each pass sends one exchange. The helper that fails has already left the error, so both exits
  // with false need not set one.
  do {
    if (!StartTransfer(*request, NextExchange(*request, headers, body))) return false;
    if (!IsRedirect(*request->transfer)) return true;
  } while (Redirect(*request));
  return false;
}

std::optional<std::string_view> InternetReadFile(const RequestHandle& request, std::size_t atMost) {
  Transfer* response = ResponseOf(request);
  if (!response) return std::nullopt;
  const auto piece = response->Read(atMost);
  // The end of the body is an empty piece, not a null one, and so leaves the last error alone.
  if (!piece) SetLastError(response->Error());
  return piece;
}

std::optional<std::string> HttpQueryInfoA(const RequestHandle& request, int level) {
  const Transfer* response = ResponseOf(request);
  if (!response) return std::nullopt;

  std::optional<std::string> info;
  switch (level) {
    case HttpQuery::ContentType: info = HeaderValue(response->Head(), "Content-Type"); break;
    case HttpQuery::ContentLength: info = HeaderValue(response->Head(), "Content-Length"); break;
    case HttpQuery::StatusCode: info = std::to_string(response->Status()); break;
    case HttpQuery::RawHeadersCrlf: info = response->Head(); break;
    default: break;
  }
  // An unknown `level` ends here too, just like a header that the response lacks.
  if (!info) SetLastError(InternetError::HeaderNotFound);
  return info;
}

// A null handle gives "" and leaves `LastError()` as it was.
std::string HttpRequestOrigin(const RequestHandle& request) { return request ? request->origin : ""; }

bool HttpRequestAtFirstHost(const RequestHandle& request) {
  return request && request->origin == request->firstOrigin;
}

bool HttpExcuseServer(const RequestHandle& request, std::uint32_t securityFlags) {
  if (!request) return Fail(InternetError::InvalidHandle);
  // Filed under the origin reached by now, so after a redirect it excuses that server and not the
  // first. A new entry starts at 0, and further calls add flags. `SecurityFlagsOf` reads them at
  // the next send.
  request->connection->excused[request->origin] |= securityFlags;
  return true;
}

}  // namespace quorvel::platform
