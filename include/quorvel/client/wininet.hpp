#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/foundation/callback.hpp"
#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/host/class.hpp"
#include "quorvel/host/ui.hpp"
#include "quorvel/http/content.hpp"
#include "quorvel/platform/internet_codes.hpp"

namespace quorvel {

namespace platform {
struct InternetSession;
struct InternetConnection;
struct InternetRequest;
}  // namespace platform

/// One session, connection and request of the system's internet service, which here is libcurl. The service
/// follows the proxy variables of the environment, checks certificates against the system's trust store (or
/// `SSL_CERT_FILE` and `SSL_CERT_DIR`), answers Basic and Digest challenges, and follows redirects, though
/// none from HTTPS to HTTP. Credentials go to the first host only.
///
/// The steps are `Open`, `Connect`, `HttpOpenRequest`, `HttpSendRequest` and `HttpRecv`. After one has
/// failed, `GetLastError` on the same thread tells why. For one thread at a time.
class qvWinInet : public virtual Object {
 public:
  static constexpr std::uint32_t defaultFlags = InternetFlag::Uncached | InternetFlag::KeepConnection;

  /// Binds the service, as "WININET.DLL". Raises error 700 if it is missing.
  static void initClass();
  /// The service's "major.minor"; nothing while it is not bound.
  static std::optional<std::string> DllVersion();
  /// An `InternetError`.
  static int GetLastError();
  /// The text of `code`, by default of `GetLastError()`.
  static std::string ErrorMessage(std::optional<ErrorNumber> code = {});

  /// True if the service can be used.
  static bool AttemptConnect();

  /// Opens the session. `access` is an `InternetAccess`; a `proxy` ("host:port") overrides it, for all hosts
  /// but those in `proxyBypass`, which semicolons part.
  bool Open(std::optional<std::string_view> agent = {}, int access = InternetAccess::System,
            std::optional<std::string_view> proxy = {}, std::string_view proxyBypass = {});

  /// Names the server, and the credentials with which to answer its challenge. Nothing is connected before a
  /// request is sent. HTTP is the only service, and `passive` means nothing to it.
  bool Connect(std::string_view server, int port = 80, std::string_view user = {},
               std::string_view password = {}, int service = InternetService::Http, bool passive = false);
  bool Connected() const { return connection_ != nullptr; }

  /// Begins a request, in place of the last one. `object` is the escaped path and query, and `flags` are
  /// `InternetFlag`s. `acceptTypes` is not used: send an "Accept" header.
  bool HttpOpenRequest(std::string_view verb = "GET", std::string_view object = "/",
                       std::string_view version = "HTTP/1.1", std::string_view referrer = {},
                       std::string_view acceptTypes = {}, std::uint32_t flags = defaultFlags);

  /// Sends the request, and waits for the head of the response. `headers` are lines that end with CR LF.
  ///
  /// A server that asks for a client certificate gets the first whose subject contains `certKeyword`, from
  /// the files in $XDG_CONFIG_HOME/quorvel/MY/; each is PEM, with a certificate and its plain key. A faulty
  /// server certificate, a demand for a certificate that nothing here settles, and the statuses 401 and 407
  /// go to `UserInterface::InternetErrorDlg`, a bounded number of times. A fault that the user accepts
  /// there is excused for that server alone, until `Disconnect`.
  bool HttpSendRequest(std::string headers = {}, std::string data = {}, std::string_view certKeyword = {},
                       std::optional<WindowHandle> window = {});

  /// Reads the body: as a text, or into `file`, whose closed `qvStream` it returns. `GetLastError()` is then
  /// 0, or tells why the body is incomplete. Raises an error if `file` cannot be created.
  MessageContent HttpRecv(std::optional<std::string_view> file = {});

  /// An `InternetOption` of the request: a number or a text. NIL if it cannot be read.
  Value HttpQueryOption(int option);
  bool HttpSetOption(int option, const Value& value);
  /// The subject, issuer and dates of the server's certificate; nothing if it showed none.
  std::optional<std::string> HttpGetServerCert();
  /// An `HttpQuery` piece of the response's head; "" if there is none.
  std::string HttpQueryHeaders(int level = HttpQuery::RawHeadersCrlf);

  /// Closes the request; `Disconnect` also forgets the server, and `Close` also ends the session and the
  /// connections that it has kept.
  qvWinInet& HttpClose();
  qvWinInet& Disconnect();
  qvWinInet& Close();
  qvWinInet& Destroy() { return Close(); }

  /// Where events go: `SocketEvent::Connected` by `Connect`, `Sent` before sending, `Received` after each
  /// block of the body, and `Closing` by `HttpClose`.
  qvWinInet& SetCallBack(CallbackTarget target);
  /// Reports an event; NIL stands for this object.
  qvWinInet& CallBack(int event, const Value& value = {});

  bool CertUseDefault = false;      ///< Goes on without a certificate if the server asks for one.
  std::uint32_t SecurityFlags = 0;  ///< `SecurityFlag`s that are added to those of each request.

 protected:
  /// Holds the first certificate of the store "MY" whose subject contains `keyword`. False if there is none.
  bool CertFind(std::string_view keyword);
  /// Lets go of that certificate.
  void CertClose();

 private:
  bool Remedy(int error, std::optional<WindowHandle> window);
  bool AskForLogin(std::optional<WindowHandle> window);
  template <class Sink>
  int ReadBody(Sink take);

  std::string body_;  // Outlives the request, which points into it.
  std::shared_ptr<platform::InternetSession> session_;
  std::shared_ptr<platform::InternetConnection> connection_;
  std::shared_ptr<platform::InternetRequest> request_;
  std::string certKeyword_;
  std::string certificateFile_;
  CallbackTarget callback_;
};

inline Class<qvWinInet> QVWININET() { return ClassOf<qvWinInet>(); }

/// Releases the service; sessions that are open keep it until they close, and the next use binds it again.
/// The library's shut-down calls it. Thread-safe.
void __WININETCLOSE();

}  // namespace quorvel
