#include "support/ftp_server.hpp"

#include "support/peer.hpp"

namespace quorvel::test {
namespace {

constexpr const char* vsftpdSettings = R"(
listen=YES
listen_address=127.0.0.1
run_as_launching_user=YES
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
anonymous_enable=YES
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
ssl_ciphers=HIGH
require_ssl_reuse=YES
strict_ssl_read_eof=YES
)";

constexpr const char* pyftpdlibScript = R"(
import logging, sys, warnings
from pyftpdlib import authorizers, handlers, servers
warnings.simplefilter("ignore")
logging.basicConfig(level=logging.CRITICAL)
port, root, tls, certificate, key = sys.argv[1:]
handler = handlers.TLS_FTPHandler if tls else handlers.FTPHandler
handler.certfile, handler.keyfile = certificate, key
handler.tls_control_required = handler.tls_data_required = True
handler.auth_failed_timeout = 0.001
handler.authorizer = authorizers.DummyAuthorizer()
handler.authorizer.add_anonymous(root, perm="elradfmw")
handler.authorizer.add_user("ann", "secret", root, perm="elradfmw")
servers.FTPServer(("127.0.0.1", int(port)), handler).serve_forever()
)";

}  // namespace

FtpServer::FtpServer(Program program, Tls tls)
    : port_(ReservePort()),
      url_((tls == Tls::None ? "ftp://127.0.0.1:" : "ftps://127.0.0.1:") + std::to_string(port_)),
      process_(program == Program::Vsftpd ? VsftpdCommand(tls) : PyftpdlibCommand(tls)) {
  AwaitListener(port_);
}

Command FtpServer::VsftpdCommand(Tls tls) const {
  std::string settings = vsftpdSettings;
  settings += "listen_port=" + std::to_string(port_) + "\nanon_root=" + root_.Path() + '\n';
  if (tls != Tls::None) {
    settings += "ssl_enable=YES\nrsa_cert_file=" + certificates_.server.certificate +
                "\nrsa_private_key_file=" + certificates_.server.key + '\n';
  }
  if (tls == Tls::Implicit) settings += "implicit_ssl=YES\n";
  return {"vsftpd", settings_.Write("vsftpd.conf", settings)};
}

Command FtpServer::PyftpdlibCommand(Tls tls) const {
  return {python,
          "-c",
          pyftpdlibScript,
          std::to_string(port_),
          root_.Path(),
          tls == Tls::None ? "" : "tls",
          certificates_.server.certificate,
          certificates_.server.key};
}

}  // namespace quorvel::test
