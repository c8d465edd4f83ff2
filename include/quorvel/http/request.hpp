#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/http/message.hpp"
#include "quorvel/http/uri.hpp"

namespace quorvel {

/// A request: a message, and the URI of its target. It starts with the headers "User-Agent" and "Accept".
/// If it is written without a "Host", its authority is taken for that.
class qvHTTPRequest : public qvHTTPMessage, public qvURI {
 public:
  explicit qvHTTPRequest(const std::shared_ptr<qvSocket>& socket = nullptr);

  /// Also empties the URI and `Command`.
  qvHTTPRequest& Reset(const std::shared_ptr<qvSocket>& socket = nullptr) override;

  /// The text of the message; `qvURI::AsString` gives that of the target.
  using qvHTTPMessage::AsString;

  /// Stores the text of `value`; NIL removes the cookie. Returns the previous value.
  std::optional<std::string> SetCookie(std::string_view name, const Value& value);

  HeaderValue Accept() const { return GetHeader("Accept"); }
  HeaderValue Accept(std::string_view to) { return SetHeader("Accept", to); }
  HeaderValue AcceptCharset() const { return GetHeader("Accept-Charset"); }
  HeaderValue AcceptCharset(std::string_view to) { return SetHeader("Accept-Charset", to); }
  HeaderValue AcceptEncoding() const { return GetHeader("Accept-Encoding"); }
  HeaderValue AcceptEncoding(std::string_view to) { return SetHeader("Accept-Encoding", to); }
  HeaderValue AcceptLanguage() const { return GetHeader("Accept-Language"); }
  HeaderValue AcceptLanguage(std::string_view to) { return SetHeader("Accept-Language", to); }
  HeaderValue Authorization() const { return GetHeader("Authorization"); }
  HeaderValue Authorization(std::string_view to) { return SetHeader("Authorization", to); }
  HeaderValue Expect() const { return GetHeader("Expect"); }
  HeaderValue Expect(std::string_view to) { return SetHeader("Expect", to); }
  HeaderValue Host() const { return GetHeader("Host"); }
  HeaderValue Host(std::string_view to) { return SetHeader("Host", to); }
  HeaderValue IfMatch() const { return GetHeader("If-Match"); }
  HeaderValue IfMatch(std::string_view to) { return SetHeader("If-Match", to); }
  HeaderValue IfModifiedSince() const { return GetHeader("If-Modified-Since"); }
  HeaderValue IfModifiedSince(std::string_view to) { return SetHeader("If-Modified-Since", to); }
  HeaderValue IfNoneMatch() const { return GetHeader("If-None-Match"); }
  HeaderValue IfNoneMatch(std::string_view to) { return SetHeader("If-None-Match", to); }
  HeaderValue IfRange() const { return GetHeader("If-Range"); }
  HeaderValue IfRange(std::string_view to) { return SetHeader("If-Range", to); }
  HeaderValue IfUnmodifiedSince() const { return GetHeader("If-Unmodified-Since"); }
  HeaderValue IfUnmodifiedSince(std::string_view to) { return SetHeader("If-Unmodified-Since", to); }
  HeaderValue MaxForwards() const { return GetHeader("Max-Forwards"); }
  HeaderValue MaxForwards(std::string_view to) { return SetHeader("Max-Forwards", to); }
  HeaderValue ProxyAuthorization() const { return GetHeader("Proxy-Authorization"); }
  HeaderValue ProxyAuthorization(std::string_view to) { return SetHeader("Proxy-Authorization", to); }
  HeaderValue Range() const { return GetHeader("Range"); }
  HeaderValue Range(std::string_view to) { return SetHeader("Range", to); }
  HeaderValue Referrer() const { return GetHeader("Referer"); }
  HeaderValue Referrer(std::string_view to) { return SetHeader("Referer", to); }
  HeaderValue TE() const { return GetHeader("TE"); }
  HeaderValue TE(std::string_view to) { return SetHeader("TE", to); }
  HeaderValue UserAgent() const { return GetHeader("User-Agent"); }
  HeaderValue UserAgent(std::string_view to) { return SetHeader("User-Agent", to); }
  HeaderValue UserEmail() const { return GetHeader("From"); }
  HeaderValue UserEmail(std::string_view to) { return SetHeader("From", to); }
  HeaderValue SOAPAction() const { return GetHeader("SOAPAction"); }
  HeaderValue SOAPAction(std::string_view to) { return SetHeader("SOAPAction", to); }
  HeaderValue SecWebSocketKey() const { return GetHeader("Sec-WebSocket-Key"); }
  HeaderValue SecWebSocketKey(std::string_view to) { return SetHeader("Sec-WebSocket-Key", to); }
  HeaderValue Origin() const { return GetHeader("Origin"); }
  HeaderValue Origin(std::string_view to) { return SetHeader("Origin", to); }

  std::string Command;       ///< The method, such as "GET".
  bool isSOAP = false;       ///< The head that was last parsed is that of a SOAP call.
  bool isWebSocket = false;  ///< The head that was last parsed asks for a WebSocket.

 protected:
  /// POST, PUT and PATCH carry a body, so that an empty one is announced with "Content-Length: 0".
  bool NeedsLength() const override;
  void PrepareHead() override;
  bool ParseStartLine() override;

 private:
  void AddDefaultHeaders();
  void ParseTarget(std::string_view target);
};

inline Class<qvHTTPRequest> QVHTTPREQUEST() { return ClassOf<qvHTTPRequest>(); }

}  // namespace quorvel
