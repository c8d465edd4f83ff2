/*
 * Writes and reads what sets an HTTP response apart: its status line, its cookies, and the rules
 * on whether a body may follow. On the way out, PrepareHead settles the code and the phrase and
 * then builds StartLine; on the way in, ParseStartLine takes such a line apart into HTTPVersion,
 * StatusCode and StatusText. StatusCode 0 means that there is no code: Reset sets it, PrepareHead
 * turns it into 200, and a refused status line leaves it behind.
 */
#include "quorvel/http/response.hpp"

#include <algorithm>
#include <utility>

#include "quorvel/foundation/dates.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/net/socket.hpp"

namespace quorvel {
namespace {

constexpr std::string_view protocol = "HTTP/";
constexpr std::size_t codeWidth = 3;

// Statuses whose message ends with its head. 205 is left out although PrepareHead empties its
// content too: it can still announce a length, so NeedsLength must be free to ask for one.
bool IsBodiless(int code) {
  return IsInterimStatus(code) || code == HTTPStatus::NoContent || code == HTTPStatus::NotModified;
}

}  // namespace

qvHTTPResponse::qvHTTPResponse(const std::shared_ptr<qvSocket>& socket) : qvHTTPMessage(socket) {
  AddDefaultHeaders();
}

qvHTTPResponse& qvHTTPResponse::Reset(const std::shared_ptr<qvSocket>& socket) {
  qvHTTPMessage::Reset(socket);
  StatusCode = 0;
  // Null and not "", because PrepareHead looks up the standard phrase only when there is no text;
  // an empty text set by the caller is kept.
  StatusText.reset();
  AddDefaultHeaders();
  return *this;
}

void qvHTTPResponse::AddDefaultHeaders() {
  Header.reserve(usualHeaderCount);
  Header.push_back({"Server", ProductIdentifier()});
}

std::optional<std::string> qvHTTPResponse::SetCookie(std::string_view name,
                                                     std::optional<std::string_view> value,
                                                     const Value& expires,
                                                     std::optional<std::string_view> path,
                                                     std::optional<std::string_view> domain,
                                                     std::optional<bool> secure) {
  name = text::Trim(name);
  // The name matches in any case, the path only exactly, so one name can be kept once for "/a" and
  // once for "/b". A null path finds only a cookie without a path.
  const auto cookie = std::ranges::find_if(Cookies, [&](const HTTPCookie& each) {
    return text::EqualsNoCase(each.name, name) && each.path == path;
  });
  if (cookie != Cookies.end()) {
    // Only the value is replaced; the expiry, domain and secure flag of the existing cookie stay.
    if (value) return std::exchange(cookie->value, std::string(text::Trim(*value)));
    std::string previous = std::move(cookie->value);
    Cookies.erase(cookie);
    return previous;
  }

  if (value) {
    // The response does not own its socket, so this may be null. Without an explicit choice, the
    // cookie is then not marked secure.
    const auto socket = Socket.lock();
    Cookies.push_back({.name = std::string(name),
                       .value = std::string(text::Trim(*value)),
                       .expires = expires.isDate() ? QVGMTDATE(expires.AsDate()) : OptionalText(expires),
                       .path = std::optional<std::string>(path),
                       .domain = std::optional<std::string>(domain),
                       .secure = secure.value_or(socket && socket->SSLContext())});
  }
  return std::nullopt;
}

CookieList qvHTTPResponse::SetCookie(CookieList cookies) {
  return std::exchange(Cookies, std::move(cookies));
}

bool qvHTTPResponse::MayHaveBody() const {
  if (RequestMethod == "HEAD" || IsBodiless(StatusCode)) return false;
  // After a successful CONNECT the connection is a tunnel, and what follows the head is not a
  // body. A refusal such as 407 has one as usual.
  return RequestMethod != "CONNECT" || !IsSuccessStatus(StatusCode);
}

bool qvHTTPResponse::NeedsLength() const {
  // On a connection that stays open the peer cannot take the close as the end of the body, so a
  // message without either header would leave it waiting.
  return AnnounceEmptyBody && !FindHeader("Content-Length") && !FindHeader("Transfer-Encoding") &&
         !IsBodiless(StatusCode) && KeepAlive();
}

void qvHTTPResponse::PrepareHead() {
  if (StatusCode == 0) {
    StatusCode = HTTPStatus::OK;
    StatusText.reset();
  }
  if (!StatusText) StatusText = StatusPhrase(StatusCode);
  if (IsBodiless(StatusCode) || StatusCode == HTTPStatus::ResetContent) ClearContent();

  std::string code = std::to_string(StatusCode);
  if (code.size() < codeWidth) code.insert(0, codeWidth - code.size(), ' ');
  StartLine.assign(protocol).append(HTTPVersion).append(" ").append(code).append(" ").append(*StatusText);
}

// The version, one blank, three digits, and a blank before the reason or the end of the line. Anything else
// would be read as some other code than the server meant, such as "2000" or "0200" as 200.
bool qvHTTPResponse::ParseStartLine() {
  const auto [version, status, found] = text::Cut(StartLine, " ");
  // substr throws if it starts beyond the end, hence the minimum: the version "HTT" gives "" here
  // and is refused below.
  HTTPVersion = version.substr(std::min(protocol.size(), version.size()));
  const std::string_view code = status.substr(0, codeWidth);
  // The length is tested before front(), which needs a character, and status[codeWidth] is reached
  // only when a fourth one exists. "HTTP/1.1 404 Not Found" passes with code 404 and the text "Not
  // Found".
  const bool sound = found && version.starts_with(protocol) && code.size() == codeWidth &&
                     std::ranges::all_of(code, text::IsDigit) && code.front() != '0' &&
                     (status.size() == codeWidth || status[codeWidth] == ' ');
  StatusCode = sound ? static_cast<int>(text::IntVal(code)) : 0;
  StatusText = status.substr(std::min(codeWidth + 1, status.size()));
  return sound;
}

}  // namespace quorvel
