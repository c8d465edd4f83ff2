/*
 * Plays the library's sockets against the openssl program, which takes the server's part in some
 * cases and the client's in others. One fixture covers certificates, names and key renewal under
 * TLS 1.2 and 1.3, the other the two versions below. Where openssl serves, its process starts
 * first and the case waits for the port before it connects. Where the library serves, the listener
 * opens first, since the command line needs its port, and Accept() comes after the client process
 * has started. Lines sent through the connection then show that it works beyond the handshake.
 */
#include <gmock/gmock.h>
#include <openssl/ssl.h>

#include <array>
#include <future>

#include "quorvel/net/socket.hpp"
#include "quorvel/net/ssl_context.hpp"

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/sockets.hpp"

namespace quorvel {
namespace {

using namespace test;
using testing::HasSubstr;

/// Each case runs with the option that pins one TLS version in the `openssl` program.
class OpenSslPeer : public testing::TestWithParam<std::string> {
 protected:
  /// A server that demands a client certificate, and answers each line with its reverse.
  Command Server(const Credentials& credentials) const {
    // "-Verify" demands a certificate where "-verify" would merely ask for one, and
    // "-verify_return_error" turns a failed check into a failed handshake.
    return {"openssl",
            "s_server",
            "-accept",
            "127.0.0.1:" + std::to_string(port),
            GetParam(),
            "-rev",
            "-cert",
            credentials.certificate,
            "-key",
            credentials.key,
            "-CAfile",
            certificates.ca,
            "-Verify",
            "1",
            "-verify_return_error"};
  }

  // The listener must already be bound, as its port goes into the command. The address is numeric,
  // so the name to check is given apart. "-quiet" keeps session details out of the output, which a
  // case compares with what was sent.
  Command Client(const qvSocket& listener) const {
    return {"openssl",
            "s_client",
            "-connect",
            "127.0.0.1:" + std::to_string(*listener.LocalPort()),
            GetParam(),
            "-quiet",
            "-CAfile",
            certificates.ca,
            "-verify_hostname",
            "localhost",
            "-verify_return_error"};
  }

  // A parameter other than "-tls1_2" counts as TLS 1.3, so a further version needs a branch here.
  static std::string Version() { return GetParam() == "-tls1_2" ? "TLSv1.2" : "TLSv1.3"; }

  Certificates certificates;
  int port = ReservePort();
};

// Test names may not contain a dash, so "-tls1_2" becomes "tls1_2".
INSTANTIATE_TEST_SUITE_P(Socket, OpenSslPeer, testing::Values("-tls1_2", "-tls1_3"),
                         [](const auto& test) { return test.param.substr(1); });

TEST_P(OpenSslPeer, ServesOurClientWithItsCertificateOnly) {
  const Process server(Server(certificates.server), Process::Errors::Discard);
  AwaitListener(port);
  const auto client = QVSOCKET().New(2, 1, 0, certificates.ClientContext(certificates.client));
  ASSERT_TRUE(client->Connect("localhost", port)) << client->ErrorMessage();
  EXPECT_EQ(SSL_get_version(client->SSLHandle()), Version());
  client->Send("stressed\n");
  EXPECT_EQ(client->RecvLine("\n"), "desserts\n");

  // Under TLS 1.3 the refusal comes after the client's side of the handshake.
  client->Reset(2, 1, 0, certificates.ClientContext());
  // Under TLS 1.2 Connect() itself fails and Recv() is not called; under TLS 1.3 Connect() may
  // succeed, and the refusal shows in the first read. The test accepts either, but the error must
  // name an alert, which a merely dropped connection would not give.
  EXPECT_FALSE(client->Connect("localhost", port) && client->Recv());
  EXPECT_THAT(client->ErrorMessage(), HasSubstr("alert"));
}

TEST_P(OpenSslPeer, IsRefusedWithAWrongNameOrAnUnknownIssuer) {
  // The sockets below get no context, so the test authority has to be trusted as a system one, for
  // as long as this object lives. Without it, the wrong name would fail for its issuer too and
  // prove nothing about names.
  const auto trust = certificates.TrustAsSystem();
  for (const Credentials& credentials : {certificates.wrongName, certificates.unknownIssuer}) {
    port = ReservePort();
    const Process server(Server(credentials), Process::Errors::Discard);
    AwaitListener(port);
    const auto client = QVSOCKET().New();
    // This connects without TLS; the certificate is judged in SSLConnect().
    ASSERT_TRUE(client->Connect("localhost", port));
    EXPECT_FALSE(client->SSLConnect());
    EXPECT_THAT(client->ErrorMessage(), HasSubstr("certificate verify failed"));
  }
}

TEST_P(OpenSslPeer, IsServedWithItsCertificateOnly) {
  const auto listener = Listener(certificates.VerifyingServerContext());
  {
    // The client runs before Accept(), which waits for it. The block ends this process before the
    // next client connects to the same listener.
    const Process anonymous(Client(*listener), Process::Errors::Discard);
    EXPECT_EQ(listener->Accept(), nullptr);
  }

  Command command = Client(*listener);
  command.insert(command.end(), {"-cert", certificates.client.certificate, "-key", certificates.client.key});
  Process client(command, Process::Errors::Discard);
  const auto server = listener->Accept();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(SSL_get_version(server->SSLHandle()), Version());
  client.Write("question\n");
  EXPECT_EQ(server->RecvLine("\n"), "question\n");

  const std::string answer = Noise(300000);
  // The answer is read on another thread while it is being sent. If nobody read, the pipe and the
  // socket buffers could fill up, and Send() would wait forever. Close() has to come before get(),
  // because ReadAll() returns at the end of the client's output.
  auto heard = std::async(std::launch::async, [&] { return client.ReadAll(); });
  server->Send(answer);
  server->Close();
  EXPECT_TRUE(heard.get() == answer);
  EXPECT_EQ(client.Wait(), 0);
}

TEST_P(OpenSslPeer, RenewsItsKeysInMidConnection) {
  // Without "-rev" this server passes on what it reads from its input and obeys one-letter
  // commands there, which the case relies on below.
  Process server({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), GetParam(), "-cert",
                  certificates.server.certificate, "-key", certificates.server.key},
                 Process::Errors::Discard);
  AwaitListener(port);
  const auto client = QVSOCKET().New(2, 1, 0, certificates.ClientContext());
  ASSERT_TRUE(client->Connect(loopback, port));
  client->Send("before\n");
  server.AwaitLine("before");

  auto line = std::async(std::launch::async, [&] { return client->RecvLine("\n"); });
  // "r" starts a renegotiation, which TLS 1.3 no longer has; "K" updates the server's keys and
  // asks the client to do the same. The client handles this inside RecvLine() on one thread while
  // it sends "during" on another, so reading and writing overlap on one connection.
  server.Write(GetParam() == "-tls1_2" ? "r\n" : "K\n");
  client->Send("during\n");
  server.AwaitLine("during");
  server.Write("after\n");
  EXPECT_EQ(line.get(), "after\n");
}

/// A server that speaks one version older than TLS 1.2, with nothing but an RSA key exchange: no signature of
/// the handshake that a security level could refuse.
class OldTlsPeer : public testing::Test {
 protected:
  // ASSERT_EQ cannot be used in a constructor, hence EXPECT_EQ. The paths are ready here because
  // members are initialized before the body runs.
  OldTlsPeer() {
    EXPECT_EQ(RunCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                          "/CN=localhost", "-days", "1", "-keyout", key_, "-out", certificate_},
                         {}, Process::Errors::Discard)
                  .status,
              0);
  }

  /// Answers each line with its reverse.
  Command Server(const std::string& version) const {
    return {"openssl",
            "s_server",
            "-accept",
            "127.0.0.1:" + std::to_string(port_),
            version,
            "-cipher",
            "AES128-SHA@SECLEVEL=0",
            "-rev",
            "-cert",
            certificate_,
            "-key",
            key_};
  }

  // Null stands for every failure to connect, so the caller must first wait for the server to
  // listen.
  std::shared_ptr<qvSocket> Connected(int method) const {
    const auto client = QVSOCKET().New(2, 1, 0, QVSSLCONTEXT().New(method));
    return client->Connect(loopback, port_) ? client : nullptr;
  }

  struct Case {
    std::string option;
    int method;
    std::string version;
  };

  // Declared before the two paths, which are built from it.
  const TempDir dir_;
  const std::string certificate_ = dir_ / "certificate.pem";
  const std::string key_ = dir_ / "key.pem";
  int port_ = ReservePort();
};

TEST_F(OldTlsPeer, IsSpokenToOnlyByAMethodNamedAfterItsVersion) {
  for (const auto& [option, method, version] :
       {Case{"-tls1", SSLMethod::TLSv1Client, "TLSv1"}, Case{"-tls1_1", SSLMethod::TLSv11, "TLSv1.1"}}) {
    SCOPED_TRACE(option);
    port_ = ReservePort();
    const Process server(Server(option), Process::Errors::Discard);
    AwaitListener(port_);
    // The refusals come first, and the success below against the same server shows that it was up
    // and that the version was the reason.
    for (const int negotiating :
         {SSLMethod::SSLv2Client, SSLMethod::SSLv23, SSLMethod::SSLv23Client, SSLMethod::SSLv3Client}) {
      EXPECT_FALSE(Connected(negotiating) != nullptr) << negotiating;
    }
    const auto client = Connected(method);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(SSL_get_version(client->SSLHandle()), version);
    client->Send("stressed\n");
    EXPECT_EQ(client->RecvLine("\n"), "desserts\n");
  }
}

TEST_F(OldTlsPeer, IsServedOnlyByAMethodNamedAfterItsVersion) {
  for (const auto& [option, method, version] :
       {Case{"-tls1", SSLMethod::TLSv1Server, "TLSv1"}, Case{"-tls1_1", SSLMethod::TLSv11, "TLSv1.1"}}) {
    SCOPED_TRACE(option);
    // Of the four contexts only the last, the method of this case, may be served. Each gets a
    // listener and a client process of its own.
    for (const int offered :
         std::to_array<int>({SSLMethod::SSLv2, SSLMethod::SSLv23Server, SSLMethod::SSLv3Server, method})) {
      const auto context = QVSSLCONTEXT().New(offered);
      // The security level is no obstacle here: only the version is.
      ASSERT_TRUE(context->SetCipherList("AES128-SHA@SECLEVEL=0") &&
                  context->UseCertificateChainFile(certificate_) && context->UsePrivateKeyFile(key_));
      const auto listener = Listener(context);
      const Process client(
          {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(*listener->LocalPort()), option,
           "-cipher", "AES128-SHA@SECLEVEL=0", "-quiet"},
          Process::Errors::Discard);
      const auto server = listener->Accept();
      EXPECT_EQ(server != nullptr, offered == method) << offered;
      if (server) {
        EXPECT_EQ(SSL_get_version(server->SSLHandle()), version);
      }
    }
  }
}

}  // namespace
}  // namespace quorvel
