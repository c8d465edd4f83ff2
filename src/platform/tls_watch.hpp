#pragma once

#include <cstdint>
#include <string>

namespace quorvel::platform {

/// The terms on which the internet service makes a TLS connection.
struct TlsTerms {
  std::string origin;
  std::uint32_t securityFlags = 0;
  std::string certificateFile;  ///< The client's; "" for none.
  bool anonymous = false;       ///< Goes on without a certificate if the server asks for one.

  bool operator==(const TlsTerms&) const = default;
};

/// What the handshakes of a session must keep to, and what they found.
struct TlsWatch {
  TlsTerms terms;
  /// Why the last handshake was refused: an `InternetError`, or 0.
  int refusal = 0;
  std::string serverCertificate;
  /// The server's TLS close notification has come since the last transfer began.
  bool closeNotified = false;
};

/// Has the handshakes of an OpenSSL `SSL_CTX` keep to `watch` and report there. libcurl by itself can neither
/// excuse one fault of a certificate and not another, nor tell that a server asked for the client's, nor
/// whether a connection ended with the server's close notification or was cut.
using WatchHandshakes = void (*)(void* sslContext, TlsWatch& watch);

}  // namespace quorvel::platform
