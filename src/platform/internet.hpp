#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvel/platform/internet_codes.hpp"

#include "platform/tls_watch.hpp"

// The system's internet service: HTTP with its proxy settings, certificate checks, logins and redirects.
//
// Handles own what they stand on, and are closed by dropping them. A call that fails, which it does for a
// null handle, leaves an `InternetError` in `LastError()`. A session, with all that comes from it, serves
// one thread and one request at a time.

namespace quorvel::platform {

class Curl;
struct InternetSession;
struct InternetConnection;
struct InternetRequest;

using ServiceHandle = std::shared_ptr<const Curl>;
using SessionHandle = std::shared_ptr<InternetSession>;
using ConnectionHandle = std::shared_ptr<InternetConnection>;
using RequestHandle = std::shared_ptr<InternetRequest>;

/// The functions that the service needs from its library.
std::vector<std::string_view> InternetFunctionNames();

/// Starts the service from the addresses of those functions, which must stay valid while any handle lives.
ServiceHandle InternetStart(std::span<void* const> functions, WatchHandshakes watch);

/// "major.minor".
std::string InternetVersion(const Curl& service);

/// 0 if the service can be used, otherwise the error.
int InternetAttemptConnect(const ServiceHandle& service);

/// `proxy` ("host:port") and `bypass` (hosts, parted by semicolons or blanks) count with
/// `InternetAccess::NamedProxy` only.
SessionHandle InternetOpenA(const ServiceHandle& service, std::string_view agent, int access,
                            std::string_view proxy, std::string_view bypass);

/// Names a server and the login for it. Nothing is connected until a request is sent.
ConnectionHandle InternetConnectA(const SessionHandle& session, std::string_view server, int port,
                                  std::string_view user, std::string_view password, int service);

/// `object` is the escaped path and query; `flags` are `InternetFlag`s.
RequestHandle HttpOpenRequestA(const ConnectionHandle& connection, std::string_view verb,
                               std::string_view object, std::string_view version, std::string_view referrer,
                               std::uint32_t flags);

/// Sends the request, or sends it again, and waits for the head of the response. Of header lines with one
/// name the last counts. `body` must stay valid while the request lives. A proxy's demand for a login to
/// its tunnel is the response, with the status 407 and no body; any other refusal of a tunnel fails.
///
/// Redirects to HTTP and HTTPS are followed, but none from HTTPS to HTTP. The login, the client certificate,
/// and the `Authorization`, `Proxy-Authorization`, `Cookie` and `Host` lines go only to the scheme, host and
/// port first named.
bool HttpSendRequestA(const RequestHandle& request, std::string_view headers, std::string_view body);

/// The next bytes of the body, valid until the next call on `request`; "" at its end.
std::optional<std::string_view> InternetReadFile(const RequestHandle& request, std::size_t atMost);

/// `level` is an `HttpQuery`.
std::optional<std::string> HttpQueryInfoA(const RequestHandle& request, int level);

using OptionValue = std::variant<std::int64_t, std::string>;

/// `option` is an `InternetOption`. Logins and the choice of a client certificate pass to the later requests
/// of the connection; an empty `ClientCertificate` takes that choice back.
std::optional<OptionValue> InternetQueryOptionA(const RequestHandle& request, int option);
bool InternetSetOptionA(const RequestHandle& request, int option, const OptionValue& value);

/// "scheme://host:port" of the server that the request has reached, after any redirects.
std::string HttpRequestOrigin(const RequestHandle& request);
/// True while that is the server of its connection, which alone gets credentials.
bool HttpRequestAtFirstHost(const RequestHandle& request);
/// Adds `SecurityFlag`s for that server alone. They pass to the later requests of the connection.
bool HttpExcuseServer(const RequestHandle& request, std::uint32_t securityFlags);

/// The text of an `InternetError`; "" for any other number.
std::string_view InternetErrorText(std::int64_t code);

}  // namespace quorvel::platform
