#pragma once

#include <string>

#include "support/certificates.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace quorvel::test {

/// A real FTP server on 127.0.0.1 that lets the anonymous user do anything in a new folder. With TLS it
/// demands that on both connections. pyftpdlib has no implicit TLS, but also knows "ann", password "secret".
class FtpServer {
 public:
  enum class Program { Vsftpd, Pyftpdlib };
  enum class Tls { None, Explicit, Implicit };

  FtpServer(Program program, Tls tls);

  int Port() const { return port_; }
  /// With the scheme "ftp" or "ftps".
  const std::string& Url() const { return url_; }
  const TempDir& Root() const { return root_; }
  const Certificates& Keys() const { return certificates_; }

 private:
  Command VsftpdCommand(Tls tls) const;
  Command PyftpdlibCommand(Tls tls) const;

  TempDir root_;
  TempDir settings_;
  Certificates certificates_;
  int port_;
  std::string url_;
  Process process_;
};

}  // namespace quorvel::test
