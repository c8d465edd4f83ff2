// The client's settings and its target. The two transports have a file each.

#include "quorvel/client/http_client.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "quorvel/client/wininet.hpp"
#include "quorvel/foundation/base64.hpp"
#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/foundation/url_encoding.hpp"
#include "quorvel/platform/socket_errors.hpp"

#include "http/url_parts.hpp"

namespace quorvel {
namespace {

std::string BasicCredentials(std::string_view user, std::string_view password) {
  return "Basic " + QVBASE64ENCODE(text::Concat(user, ":", password));
}

std::string EscapePath(std::string_view path) { return QVESCAPE(path, detail::safeInPath); }

// Escapes what a path still has unescaped, and keeps the escapes that it has.
std::string CompleteEscapes(std::string_view path) {
  constexpr std::size_t escapeSize = 3;
  std::string escaped;
  std::size_t done = 0;
  for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1)) {
    const std::string_view escape = path.substr(at, escapeSize);
    if (QVUNESCAPE(escape).size() == escape.size()) continue;
    escaped.append(EscapePath(path.substr(done, at - done))).append(escape);
    done = at + escapeSize;
  }
  return escaped + EscapePath(path.substr(done));
}

// True if `url` begins with a scheme. As a browser reads it, "host:8080/x" and "user:pw@host/x" begin with a
// host instead.
bool NamesScheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || !detail::IsSchemeName(url.substr(0, colon))) return false;
  const std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with('/') || rest.starts_with('\\')) return true;
  const std::string_view next = rest.substr(0, rest.find_first_of("/?#\\"));
  const bool isPort = std::ranges::all_of(next, text::IsDigit);
  return !isPort && !text::Contains(next, "@");
}

// The URL as a `qvURI` takes it: one without a scheme that does not begin with a path begins with a host.
std::string AsURI(std::string_view url) {
  std::string uri(url);
  std::erase(uri, ' ');
  const bool beginsWithHost = !uri.empty() && !uri.starts_with('/') && !uri.starts_with('\\') &&
                              !uri.starts_with('?') && !uri.starts_with('#') && !NamesScheme(uri);
  return beginsWithHost ? "//" + uri : uri;
}

bool IsSpoken(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

// The host and the port of an escaped authority. User information ends at its last "@", and an address in
// brackets may hold colons; an escaped "@" or ":" belongs to the host.
std::pair<std::string, std::string_view> HostAndPort(std::string_view authority) {
  authority.remove_prefix(authority.rfind('@') + 1);
  const std::size_t bracket = authority.starts_with('[') ? authority.find(']') : 0;
  const std::size_t colon = authority.find(':', bracket == std::string_view::npos ? 0 : bracket);
  const std::string_view port = colon == std::string_view::npos ? "" : authority.substr(colon + 1);
  return {QVUNESCAPE(authority.substr(0, colon)), port};
}

bool IsPort(std::string_view digits) {
  constexpr int lastPort = 65535;
  return !digits.empty() && std::ranges::all_of(digits, text::IsDigit) && detail::PortNumber(digits) > 0 &&
         detail::PortNumber(digits) <= lastPort;
}

}  // namespace

qvHTTPClient::qvHTTPClient() : Payload(QVPAYLOAD().New()) {}

std::shared_ptr<qvHTTPResponse> qvHTTPClient::Execute(const RequestURL& url, std::string_view verb,
                                                      MessageContent content, const VariableList& headers,
                                                      std::optional<std::string_view> file) {
  if (!Payload->isEmpty()) content = Payload;
  if (verb.empty()) verb = content.isEmpty() ? "GET" : "POST";
  // The arguments may refer to the last response.
  const auto previous = std::exchange(HTTPResponse, nullptr);
  SetError({}, 0);
  if (HTTPVersion <= "1.0") keepAlive_ = false;
  const bool isOwn = Transport != HTTPTransport::WinInet;
  // A first request without a URL has no server to go to. "localhost" is no guess to send it to.
  if (text::IsBlank(url.Text()) && text::IsBlank(TargetURI.Text())) {
    SetError("Client: invalid URL", isOwn ? WSAEINVAL : InternetError::InvalidUrl,
             "no URL is given, and no request went before");
    return nullptr;
  }
  ParseURL(url);
  if (!IsSpoken(TargetScheme)) {
    SetError("Client: invalid URL", isOwn ? WSAEPROTONOSUPPORT : InternetError::InvalidUrl,
             "the scheme \"" + TargetScheme + "\" is not spoken here, only http, https, ws and wss");
    return nullptr;
  }
  if (!targetPort_.empty() && !IsPort(targetPort_)) {
    SetError("Client: invalid URL", isOwn ? WSAEINVAL : InternetError::InvalidUrl,
             "the port \"" + targetPort_ + "\" is no number from 1 to 65535");
    return nullptr;
  }

  try {
    return Transport == HTTPTransport::WinInet ? WinInetExec(verb, std::move(content), headers, file)
                                               : SocketExec(verb, std::move(content), headers, file);
  } catch (...) {
    Destroy();  // The rest of this exchange must not be taken for the next response.
    throw;
  }
}

qvHTTPClient& qvHTTPClient::Reset() {
  const auto lock = Lock();
  Payload->Reset();
  SetAuthorization();
  HTTPResponse.reset();
  SetError({}, 0);
  return *this;
}

qvHTTPClient& qvHTTPClient::Destroy() {
  const auto lock = Lock();
  if (const auto socket = std::exchange(Socket, nullptr)) socket->Destroy();
  if (const auto winInet = std::exchange(winInet_, nullptr)) winInet->Destroy();
  return *this;
}

std::string qvHTTPClient::ErrorMessage() const {
  if (ErrorSource.empty() && ErrorCode == 0) return {};
  // The application may have set the fields itself.
  const auto& [step, reason] = errorReason_;
  if (step == ErrorSource && !reason.empty()) return reason;
  if (ErrorCode == 0) return "no reason is known";
  if (Transport == HTTPTransport::WinInet) return qvWinInet::ErrorMessage(ErrorCode);
  return QVSOCKETERRORTEXT(ErrorCode, sslContext_ != nullptr);
}

void qvHTTPClient::SetError(std::string_view source, ErrorNumber code, std::string reason) {
  ErrorCode = code;
  ErrorSource = source;
  errorReason_ = {ErrorSource, std::move(reason)};
}

qvHTTPClient& qvHTTPClient::SetCallBack(CallbackTarget target) {
  callback_ = std::move(target);
  return *this;
}

qvHTTPClient& qvHTTPClient::SetProxy(std::optional<std::string_view> host, int port, std::string_view user,
                                     std::string_view password) {
  Destroy();
  if (port == 0) port = detail::DefaultHTTPPort(sslContext_ != nullptr);
  ProxyHost = text::Trim(host.value_or(""));
  ProxyPort = host ? port : 0;
  ProxyAuthorization = host && !text::IsBlank(user) ? BasicCredentials(user, password) : "";
  return *this;
}

qvHTTPClient& qvHTTPClient::SetAuthorization(std::optional<std::string_view> user,
                                             std::string_view password) {
  if (!user) password = {};
  if (user_ != user.value_or("") || password_ != password) loginChanged_ = true;
  user_ = user.value_or("");
  password_ = password;
  Authorization = user ? BasicCredentials(user_, password_) : "";
  return *this;
}

qvHTTPClient& qvHTTPClient::SetSSLContext(std::shared_ptr<qvSSLContext> context) {
  sslContext_ = std::move(context);
  if (!sslContext_) return Destroy();
  // A plain connection that got a context would refuse to go on.
  if (Socket && isSecureTarget()) Socket->SetSSLContext(sslContext_);
  return *this;
}

std::optional<Milliseconds> qvHTTPClient::RecvTimeout(std::optional<Milliseconds> timeout) {
  if (Socket) Socket->RecvTimeout(timeout.value_or(0));
  if (winInet_) winInet_->HttpSetOption(InternetOption::ReceiveTimeout, timeout.value_or(0));
  return recvTimeout_ = timeout;
}

std::optional<Milliseconds> qvHTTPClient::SendTimeout(std::optional<Milliseconds> timeout) {
  if (Socket) Socket->SendTimeout(timeout.value_or(0));
  if (winInet_) winInet_->HttpSetOption(InternetOption::SendTimeout, timeout.value_or(0));
  return sendTimeout_ = timeout;
}

void qvHTTPClient::ParseURL(const RequestURL& url) {
  // A blank URL is none: the request goes where the last one went.
  if (const RequestURL& wanted = text::IsBlank(url.Text()) ? TargetURI : url; !isParsed(wanted)) {
    SetTarget(wanted);
  }
  if (const auto origin = std::tie(TargetScheme, TargetHost, TargetPort); origin != origin_) {
    origin_ = origin;
    Destroy();
  }
}

bool qvHTTPClient::isParsed(const RequestURL& url) const {
  // A context that was set since makes a URL without a scheme secure. Its removal does not undo that.
  const bool turnsSecure = schemeless_ && sslContext_ && !isSecureTarget();
  return url && url == TargetURI && url == parsedURL_ && !turnsSecure;
}

void qvHTTPClient::SetTarget(const RequestURL& url) {
  TargetURI = parsedURL_ = url.Text();
  qvURI uri(AsURI(parsedURL_.Text()));
  // User information is no part of the host, and is not used: see `Execute`.
  auto [host, port] = HostAndPort(uri.eAuthority);
  TargetScheme = uri.Scheme();
  schemeless_ = TargetScheme.empty();
  if (schemeless_) TargetScheme = sslContext_ ? "https" : "http";
  TargetHost = host.empty() ? "localhost" : std::move(host);
  targetPort_ = port;
  TargetPort = detail::PortNumber(port);
  if (TargetPort == 0) TargetPort = detail::DefaultHTTPPort(isSecureTarget());
  escapedPath_ = uri.EscapedPath().empty() ? "/" : CompleteEscapes(uri.EscapedPath());
  TargetPath = QVUNESCAPE(escapedPath_);
  TargetQuery = detail::EscapeBlanksAndControls(uri.Query());
  queryMarked_ = uri.isQuery;
  if (Transport == HTTPTransport::WinInet) TransportFlags = UsualTransportFlags();
}

std::string qvHTTPClient::TargetAuthority() const {
  return text::Concat(TargetHost, ":", std::to_string(TargetPort));
}

std::string qvHTTPClient::EscapedTargetPath() const {
  return QVUNESCAPE(escapedPath_) == TargetPath ? escapedPath_ : EscapePath(TargetPath);
}

}  // namespace quorvel
