#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/http/message.hpp"
#include "quorvel/http/status.hpp"

namespace quorvel {

/// A response. It starts with the header "Server", and is written with a "Date" unless it has one. Writing it
/// with the status 1xx, 204, 205 or 304 clears its content.
class qvHTTPResponse : public qvHTTPMessage {
 public:
  explicit qvHTTPResponse(const std::shared_ptr<qvSocket>& socket = nullptr);

  /// Also clears the status. `RequestMethod` and `AnnounceEmptyBody` stay.
  qvHTTPResponse& Reset(const std::shared_ptr<qvSocket>& socket = nullptr) override;

  /// Sets the cookie of that name and path, or removes it if there is no `value`. One that exists only gets
  /// the new value. `expires` is a date or a text; `secure` defaults to whether the socket uses TLS. Returns
  /// the previous value.
  std::optional<std::string> SetCookie(std::string_view name, std::optional<std::string_view> value,
                                       const Value& expires = {}, std::optional<std::string_view> path = {},
                                       std::optional<std::string_view> domain = {},
                                       std::optional<bool> secure = {});
  /// Replaces all cookies, and returns the previous ones.
  CookieList SetCookie(CookieList cookies = {});

  HeaderValue AcceptRanges() const { return GetHeader("Accept-Ranges"); }
  HeaderValue AcceptRanges(std::string_view to) { return SetHeader("Accept-Ranges", to); }
  HeaderValue Age() const { return GetHeader("Age"); }
  HeaderValue Age(std::string_view to) { return SetHeader("Age", to); }
  HeaderValue Allow() const { return GetHeader("Allow"); }
  HeaderValue Allow(std::string_view to) { return SetHeader("Allow", to); }
  HeaderValue ETag() const { return GetHeader("ETag"); }
  HeaderValue ETag(std::string_view to) { return SetHeader("ETag", to); }
  HeaderValue Expires() const { return GetHeader("Expires"); }
  HeaderValue Expires(std::string_view to) { return SetHeader("Expires", to); }
  HeaderValue Location() const { return GetHeader("Location"); }
  HeaderValue Location(std::string_view to) { return SetHeader("Location", to); }
  HeaderValue ProxyAuthenticate() const { return GetHeader("Proxy-Authenticate"); }
  HeaderValue ProxyAuthenticate(std::string_view to) { return SetHeader("Proxy-Authenticate", to); }
  HeaderValue Refresh() const { return GetHeader("Refresh"); }
  HeaderValue Refresh(std::string_view to) { return SetHeader("Refresh", to); }
  HeaderValue RetryAfter() const { return GetHeader("Retry-After"); }
  HeaderValue RetryAfter(std::string_view to) { return SetHeader("Retry-After", to); }
  HeaderValue Server() const { return GetHeader("Server"); }
  HeaderValue Server(std::string_view to) { return SetHeader("Server", to); }
  HeaderValue Vary() const { return GetHeader("Vary"); }
  HeaderValue Vary(std::string_view to) { return SetHeader("Vary", to); }
  HeaderValue WWWAuthenticate() const { return GetHeader("WWW-Authenticate"); }
  HeaderValue WWWAuthenticate(std::string_view to) { return SetHeader("WWW-Authenticate", to); }
  HeaderValue SecWebsocketAccept() const { return GetHeader("Sec-WebSocket-Accept"); }
  HeaderValue SecWebsocketAccept(std::string_view to) { return SetHeader("Sec-WebSocket-Accept", to); }

  int StatusCode = 0;                     ///< 0 until it is set, which is written as 200 "OK".
  std::optional<std::string> StatusText;  ///< If it is not set, the code's usual phrase is written.

  /// The method of the request that this answers: set it before `Recv` or `Send`. An answer to "HEAD", and a
  /// 2xx answer to "CONNECT", is received and sent without a body; its headers are still those of `Content`.
  std::string RequestMethod;
  /// For servers: an empty answer with `KeepAlive`, and with neither a length nor a transfer coding, is
  /// written with "Content-Length: 0" (but for 1xx, 204 and 304), so that the client does not wait for a
  /// body.
  bool AnnounceEmptyBody = false;

 protected:
  bool isResponse() const override { return true; }
  bool MayHaveBody() const override;
  bool NeedsLength() const override;
  void PrepareHead() override;
  bool ParseStartLine() override;

 private:
  void AddDefaultHeaders();
};

inline Class<qvHTTPResponse> QVHTTPRESPONSE() { return ClassOf<qvHTTPResponse>(); }

}  // namespace quorvel
