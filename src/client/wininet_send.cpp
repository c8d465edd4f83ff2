// Sending a request of `qvWinInet`, and settling what the server wants or gets wrong on the way.

#include <utility>

#include "quorvel/client/wininet.hpp"
#include "quorvel/foundation/window.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/http/status.hpp"
#include "quorvel/net/socket_constants.hpp"

#include "net/foreign_tls.hpp"
#include "platform/certificate_store.hpp"
#include "platform/internet.hpp"
#include "platform/last_error.hpp"

namespace quorvel {
namespace {

// Enough for each fault of a certificate, the client's own, and a few tries at two passwords.
constexpr int maxSends = 10;

// The flag that excuses the fault of a certificate; 0 for any other error.
std::uint32_t ExcuseFor(int error) {
  switch (error) {
    case InternetError::InvalidCA: return SecurityFlag::IgnoreUnknownCA;
    case InternetError::CertificateNameInvalid: return SecurityFlag::IgnoreNameInvalid;
    case InternetError::CertificateDateInvalid: return SecurityFlag::IgnoreDateInvalid;
    default: return 0;
  }
}

std::optional<InternetAnswer> Ask(const platform::RequestHandle& request, InternetProblem problem) {
  const std::string origin = platform::HttpRequestOrigin(request);
  const std::string_view authority = text::Cut(origin, "://").after;
  problem.host = authority.substr(0, authority.rfind(':'));
  return CurrentUserInterface()->InternetErrorDlg(problem);
}

}  // namespace

bool qvWinInet::HttpSendRequest(std::string headers, std::string data, std::string_view certKeyword,
                                std::optional<WindowHandle> window) {
  if (!text::ContainsNoCase(headers, "proxy-connection")) {
    if (!headers.empty() && !headers.ends_with('\n')) headers += text::crlf;
    headers += "Proxy-Connection: Keep-Alive\r\n";
  }
  body_ = std::move(data);
  if (certKeyword != certKeyword_) {
    certKeyword_ = certKeyword;
    CertClose();
  }
  if (const Value present = HttpQueryOption(InternetOption::SecurityFlags); present.isNumber()) {
    HttpSetOption(InternetOption::SecurityFlags, present.AsInteger() | SecurityFlags);
  }
  CallBack(SocketEvent::Sent);

  for (int sends = 1;; ++sends) {
    const bool sent = platform::HttpSendRequestA(request_, headers, body_);
    const int error = sent ? 0 : GetLastError();
    const bool again = sends < maxSends && (sent ? AskForLogin(window) : Remedy(error, window));
    if (again) continue;
    platform::SetLastError(error);
    return sent;
  }
}

// True if something has been done about `error`, so that sending again may succeed.
bool qvWinInet::Remedy(int error, std::optional<WindowHandle> window) {
  const auto userAgrees = [&] {
    return Ask(request_, {.parent = QVWINDOWHANDLE(window), .errorCode = error}).has_value();
  };

  if (error == InternetError::ClientCertificateNeeded) {
    if (!certificateFile_.empty() || (!certKeyword_.empty() && CertFind(certKeyword_))) {
      return HttpSetOption(InternetOption::ClientCertificate, certificateFile_);
    }
    const bool goOnWithout = !certKeyword_.empty() || CertUseDefault || userAgrees();
    return goOnWithout && HttpSetOption(InternetOption::SelectClientCertificate, 0);
  }

  const std::uint32_t excuse = ExcuseFor(error);
  return excuse != 0 && userAgrees() && platform::HttpExcuseServer(request_, excuse);
}

// True if the response demands a login and the user has given one.
bool qvWinInet::AskForLogin(std::optional<WindowHandle> window) {
  const auto status = static_cast<int>(text::IntVal(HttpQueryHeaders(HttpQuery::StatusCode)));
  const bool forProxy = status == HTTPStatus::ProxyAuthenticationRequired;
  if (!forProxy && (status != HTTPStatus::Unauthorized || !platform::HttpRequestAtFirstHost(request_))) {
    return false;
  }

  const auto login = Ask(request_, {.parent = QVWINDOWHANDLE(window), .statusCode = status});
  return login &&
         HttpSetOption(forProxy ? InternetOption::ProxyUserName : InternetOption::UserName, login->user) &&
         HttpSetOption(forProxy ? InternetOption::ProxyPassword : InternetOption::Password, login->password);
}

bool qvWinInet::CertFind(std::string_view keyword) {
  const platform::CertificateStore store = platform::CertOpenSystemStoreA("MY");
  certificateFile_ = platform::CertFindCertificateInStore(store, keyword, detail::CertificateSubject);
  return !certificateFile_.empty();
}

void qvWinInet::CertClose() {
  certificateFile_.clear();
  HttpSetOption(InternetOption::ClientCertificate, "");
}

}  // namespace quorvel
