#pragma once

#include <memory>
#include <string>

#include "quorvel/net/ssl_context.hpp"

#include "support/files.hpp"

namespace quorvel::test {

/// The paths of a certificate and of its key, both PEM.
struct Credentials {
  std::string certificate;
  std::string key;
};

/// A new certificate authority and what it issued, as files. It takes a few milliseconds to make.
class Certificates {
  TempDir dir_;  // first, because the members below are files in it

 public:
  Certificates();

  /// The authority's own certificate: the file to trust.
  std::string ca;
  /// For "localhost" and 127.0.0.1.
  Credentials server;
  /// With the common name "client".
  Credentials client;
  /// For "elsewhere.invalid" only.
  Credentials wrongName;
  /// For "localhost" and 127.0.0.1, in either role, but from an authority that nobody trusts.
  Credentials unknownIssuer;

  /// A server context with `server`, or with other credentials.
  std::shared_ptr<qvSSLContext> ServerContext() const { return ServerContext(server); }
  static std::shared_ptr<qvSSLContext> ServerContext(const Credentials& credentials,
                                                     int method = SSLMethod::Server);
  /// A server context that demands a client certificate from `ca`.
  std::shared_ptr<qvSSLContext> VerifyingServerContext() const;

  /// A client context that verifies the server against `ca`; the second form also presents credentials.
  std::shared_ptr<qvSSLContext> ClientContext(int method = SSLMethod::Client) const;
  std::shared_ptr<qvSSLContext> ClientContext(const Credentials& credentials) const;

  /// Makes `ca` the system's trust store for as long as the result lives.
  [[nodiscard]] ScopedEnv TrustAsSystem() const { return {"SSL_CERT_FILE", ca}; }
};

}  // namespace quorvel::test
