#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "quorvel/client/request_url.hpp"
#include "quorvel/foundation/callback.hpp"
#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/foundation/variable_list.hpp"
#include "quorvel/host/class.hpp"
#include "quorvel/http/response.hpp"
#include "quorvel/net/socket.hpp"
#include "quorvel/payload/payload.hpp"
#include "quorvel/platform/internet_codes.hpp"

namespace quorvel {

class qvHTTPRequest;
class qvWinInet;

/// The ways that a request can take.
struct HTTPTransport {
  enum : int {
    /// The client's own socket, proxy and TLS context. It follows no redirect and does not decompress.
    Socket = 0,
    /// The system's internet service, with its proxy settings, logins and redirects: see `qvWinInet`.
    WinInet = 1,
  };
};

/// An HTTP/1.x client: the settings of a conversation with one server, its connection, and the last result.
/// For one thread at a time.
class qvHTTPClient : public virtual Object {
 public:
  qvHTTPClient();

  /// Sends a request and returns the response, whatever its status. Null if none came: `ErrorSource` then
  /// names the step that failed, and the connection is dropped.
  ///
  /// - `url`: "http", "https", "ws" or "wss"; any other scheme fails at once, as "Client: invalid URL", and
  ///   so does a port that is no number from 1 to 65535. Without a URL, or with a blank one, the request goes
  ///   where the last one went; a first request without one fails in that way too, and connects nowhere.
  ///   "https" and "wss" are secure, and so is a URL without a scheme if there is an `SSLContext`. A URL
  ///   without a scheme is read as a browser reads it: "host:8080/x" names a host and its port, and one that
  ///   begins with "/" a path on "localhost". The request line keeps a "?" with nothing behind it. User
  ///   information ("user:password@host") is ignored: it is neither sent nor used to log in, so that no
  ///   password goes out in a way that its writer did not choose. Credentials are set by `SetAuthorization`.
  /// - `verb`: by default "POST" with content, and "GET" without.
  /// - `content`: a text of the type `MimeType`, or an object. A `Payload` with parts takes its place.
  /// - `headers`: each replaces a header of its name; NIL removes one.
  /// - `file`: receives the body, which is then not held in memory.
  ///
  /// A request that cannot be sent is tried once more on a new connection. Raises an error if `file` cannot
  /// be created, or if the head of the response is too long.
  std::shared_ptr<qvHTTPResponse> Execute(const RequestURL& url = {}, std::string_view verb = {},
                                          MessageContent content = {}, const VariableList& headers = {},
                                          std::optional<std::string_view> file = {});

  /// Empties `Payload`, and forgets the credentials and the last result. The connection and the other
  /// settings stay.
  virtual qvHTTPClient& Reset();
  /// Drops the connection. The next request makes a new one.
  qvHTTPClient& Destroy();

  /// The attachments, ready to be sent.
  virtual std::shared_ptr<qvPayload> GetPayload() { return Payload; }

  /// Why the last request failed, to follow `ErrorSource`: the text of `ErrorCode`, or what the peer did,
  /// such as the status of a refusal or "the server closed the connection before any answer". "" after a
  /// success.
  std::string ErrorMessage() const;

  // Settings

  /// Where the `SocketEvent`s of later connections go. A function may cancel the request with `Destroy`.
  qvHTTPClient& SetCallBack(CallbackTarget target);

  /// Sends every request of the own transport through a tunnel of this proxy, or without a `host` directly.
  /// Port 0 means 443 if there is an `SSLContext` now, and 80 otherwise. Drops the connection.
  qvHTTPClient& SetProxy(std::optional<std::string_view> host = {}, int port = 0, std::string_view user = {},
                         std::string_view password = {});

  /// Sets the credentials for Basic authorization, or without a `user` clears them. They go to whichever
  /// server the client is next pointed at.
  qvHTTPClient& SetAuthorization(std::optional<std::string_view> user = {}, std::string_view password = {});

  /// The context for secure URLs on the own transport. Without one, the client takes a
  /// `VerifyingClientContext()`. Null drops the connection; any other raises error 752 while it is secure.
  qvHTTPClient& SetSSLContext(std::shared_ptr<qvSSLContext> context);
  const std::shared_ptr<qvSSLContext>& SSLContext() const { return sslContext_; }

  /// Whether the connection is kept between requests; off at first. A request in HTTP/1.0 switches it off.
  bool KeepAlive() const { return keepAlive_; }
  bool KeepAlive(bool keep) { return keepAlive_ = keep; }

  /// How long the peer may be silent, or unable to take more; 0 for no limit. The second also limits
  /// connecting. Setting one also applies it to the connection that is open.
  std::optional<Milliseconds> RecvTimeout() const { return recvTimeout_; }
  std::optional<Milliseconds> RecvTimeout(std::optional<Milliseconds> timeout);
  std::optional<Milliseconds> SendTimeout() const { return sendTimeout_; }
  std::optional<Milliseconds> SendTimeout(std::optional<Milliseconds> timeout);

  int Transport = HTTPTransport::Socket;
  std::string MimeType = "text/plain";  ///< The media type of content that is a text.
  std::string HTTPVersion = "1.1";
  std::string Authorization;  ///< The value of that header; "" for none.
  std::string ProxyHost;      ///< "" for none.
  int ProxyPort = 0;
  std::string ProxyAuthorization;  ///< The value of that header in the tunnel request; "" for none.
  /// Writes each exchange to "response.txt" and, on the own transport, to "request.txt" with its credentials
  /// masked. Both are in the current directory, for their owner only.
  bool LogResponse = false;
  std::shared_ptr<qvPayload> Payload;  ///< Never null.
  Value Cargo;                         ///< Free for the application.

  // For `HTTPTransport::WinInet`

  /// `InternetFlag`s, worked out for each new URL. `InternetFlag::Secure` always follows the URL.
  std::optional<std::uint32_t> TransportFlags;
  std::string CertKeyword;          ///< A part of the subject of the client certificate; "" for none.
  bool CertUseDefault = false;      ///< Goes on without a certificate if the server asks for one.
  std::uint32_t SecurityFlags = 0;  ///< `SecurityFlag`s.

  // The target, as taken from the last new URL

  RequestURL TargetURI;      ///< Where a request without a URL goes.
  std::string TargetScheme;  ///< In lower case.
  std::string TargetHost;
  int TargetPort = 0;
  std::string TargetPath;   ///< Unescaped. Unless it is changed, the path goes out with the escapes it had.
  std::string TargetQuery;  ///< Escaped. A blank or control character in it is sent escaped.

  // The connection and the last result

  std::shared_ptr<qvSocket> Socket;  ///< Null while the own transport has no connection.
  std::shared_ptr<qvHTTPResponse> HTTPResponse;
  ErrorNumber ErrorCode = 0;  ///< The socket's code or an `InternetError`; 0 also if the peer simply closed.
  std::string ErrorSource;    ///< The step that failed, such as "Client: no connection"; "" after a success.

 protected:
  /// Takes the target from `url` if that is a new one, keeps the last one for a blank `url`, and drops a
  /// connection that leads elsewhere.
  void ParseURL(const RequestURL& url);
  /// Connects `Socket` to the target; with `reset`, on a fresh handle.
  bool Connect(bool reset = false);
  /// `Execute` for `HTTPTransport::WinInet`.
  std::shared_ptr<qvHTTPResponse> WinInetExec(std::string_view verb, MessageContent content,
                                              const VariableList& headers,
                                              std::optional<std::string_view> file);
  /// Records that `Socket` failed in the step `source`, and drops the connection. `closed` is the reason
  /// if the socket has no error code, since the peer simply closed.
  void SocketError(std::string_view source = "Client: send error", std::string closed = {});
  /// Records a failure in the step `source`. A `reason` takes the place of the text of `code`.
  void SetError(std::string_view source, ErrorNumber code, std::string reason = {});

  /// The object's lock, which `Reset` and `Destroy` hold.
  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(mutex_); }

 private:
  bool isSecureTarget() const { return TargetScheme == "https" || TargetScheme == "wss"; }
  bool isParsed(const RequestURL& url) const;
  void SetTarget(const RequestURL& url);
  std::string TargetAuthority() const;
  std::string EscapedTargetPath() const;
  std::uint32_t UsualTransportFlags() const;

  std::shared_ptr<qvHTTPResponse> SocketExec(std::string_view verb, MessageContent content,
                                             const VariableList& headers,
                                             std::optional<std::string_view> file);
  bool EnsureConnection();
  bool OpenTunnel(const std::shared_ptr<qvSocket>& socket);
  void FillRequest(qvHTTPRequest& request, MessageContent content, const VariableList& headers) const;
  bool SendRequest(qvHTTPRequest& request);
  bool ReceiveResponse(std::string_view verb, std::optional<std::string_view> file);
  bool ReadAnswerDuringSend(std::string_view verb, std::optional<std::string_view> file);

  bool OpenWinInet(qvWinInet& inet);
  bool OpenWinInetRequest(qvWinInet& inet, std::string_view verb);
  bool SendByWinInet(qvWinInet& inet, MessageContent content, const VariableList& headers);
  bool ReceiveByWinInet(qvWinInet& inet, std::optional<std::string_view> file);
  bool WinInetError(int code, std::string_view source = "Client: WinInet error");

  mutable std::recursive_mutex mutex_;
  std::pair<std::string, std::string> errorReason_;  // The step that failed, and why.
  bool keepAlive_ = false;
  std::string user_;
  std::string password_;
  bool loginChanged_ = false;  // Since `winInet_` was last told.
  std::optional<Milliseconds> recvTimeout_;
  std::optional<Milliseconds> sendTimeout_;
  CallbackTarget callback_;
  std::shared_ptr<qvSSLContext> sslContext_;
  std::shared_ptr<qvWinInet> winInet_;

  RequestURL parsedURL_;
  bool schemeless_ = false;                           // That URL names no scheme.
  bool queryMarked_ = false;                          // It has a "?", be it with nothing behind it.
  std::string escapedPath_;                           // As that URL has it.
  std::string targetPort_;                            // As that URL has it; "" for the usual one.
  std::tuple<std::string, std::string, int> origin_;  // The scheme, host and port that the connection is for.
};

inline Class<qvHTTPClient> QVHTTPCLIENT() { return ClassOf<qvHTTPClient>(); }

}  // namespace quorvel
