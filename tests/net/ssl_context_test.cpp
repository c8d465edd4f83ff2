/*
 * Tests TLS contexts by configuring them and letting two OpenSSL sessions shake hands in memory,
 * with no sockets or threads. A helper runs both ends in turn and keeps the sessions, so a test
 * can ask what was negotiated, which chain was sent or whether a session was resumed. Certificates
 * come from the shared test support, while other key and parameter formats are made on the spot
 * with the openssl tool in a temporary directory. Refused input is tested next to accepted input,
 * often on the same context, so a failed load must leave it usable.
 */
#include "quorvel/net/ssl_context.hpp"

#include <gmock/gmock.h>

#include <string>

#include "quorvel/host/thread.hpp"

#include "net/openssl.hpp"
#include "support/certificates.hpp"
#include "support/host.hpp"
#include "support/process.hpp"

namespace quorvel {
namespace {

/// Two sessions that have shaken hands in memory, or tried to.
struct Handshake {
  Handshake(const qvSSLContext& clientContext, const qvSSLContext& serverContext,
            const Handshake* earlier = nullptr)
      : client(SSL_new(clientContext.Handle())), server(SSL_new(serverContext.Handle())) {
    BIO* clientEnd = nullptr;
    BIO* serverEnd = nullptr;
    // What one end writes the other can read; a size of 0 selects OpenSSL's default buffer.
    BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0);
    // Passing the same BIO for reading and writing hands over a single reference, so the session
    // now owns its end and frees it.
    SSL_set_bio(client.get(), clientEnd, clientEnd);
    SSL_set_bio(server.get(), serverEnd, serverEnd);
    // Has to happen before the first SSL_connect, which is when the session is offered. OpenSSL
    // takes its own reference to it.
    if (earlier != nullptr) SSL_set_session(client.get(), SSL_get_session(earlier->client.get()));
    // Neither call blocks; each goes as far as the bytes at hand allow, and returns 1 again once
    // it has finished. SSL_accept stands before the && so that it runs even while the client is
    // unfinished. Since done keeps the last round's result, a server that refuses after the client
    // has finished still counts as a failure.
    for (int flight = 0; flight < 4; ++flight) {
      const bool connected = SSL_connect(client.get()) == 1;
      done = SSL_accept(server.get()) == 1 && connected;
    }
    char none = 0;
    SSL_read(client.get(), &none, 1);  // takes the session tickets
  }

  openssl::Ssl client;
  openssl::Ssl server;
  bool done = false;
};

class SslContext : public testing::Test {
 protected:
  /// Runs the `openssl` tool and returns the file that it wrote.
  std::string Make(const std::string& name, test::Command arguments) const {
    // The arguments are a copy, completed at both ends: {"x509", ...} becomes openssl x509 ...
    // -out and the path. The check is an EXPECT because an ASSERT needs a function that returns
    // void, so a path comes back even when the tool failed.
    arguments.insert(arguments.begin(), "openssl");
    arguments.insert(arguments.end(), {"-out", dir_ / name});
    EXPECT_EQ(test::RunCommand(arguments).status, 0);
    return dir_ / name;
  }

  bool Serves(const qvSSLContext& server) const {
    return Handshake(*certificates_.ClientContext(), server).done;
  }

  // The order of declaration matters: certificate_ and key_ are initialised from certificates_ and
  // must follow it.
  const test::TempDir dir_;
  const test::Certificates certificates_;
  const std::string certificate_ = certificates_.server.certificate;
  const std::string key_ = certificates_.server.key;
  const std::shared_ptr<qvSSLContext> server_ = QVSSLCONTEXT().New(SSLMethod::Server);
};

TEST_F(SslContext, MethodsKeepTheirRoleAndVersion) {
  // Methods come in threes, one table entry for each three. Method 16 gives (16 - 1) / 3 = 5,
  // which is TLS1_2_VERSION. A 0 means that no upper limit is set.
  const int pinned[] = {0, 0, 0, TLS1_VERSION, TLS1_1_VERSION, TLS1_2_VERSION, DTLS1_VERSION};
  // Read from an untouched context, so the test holds whatever level the system configures; making
  // a context must not change it.
  const int systemLevel = SSL_CTX_get_security_level(openssl::Context(SSL_CTX_new(TLS_method())).get());
  for (int method = 1; method <= 21; ++method) {
    SCOPED_TRACE(method);
    const auto context = QVSSLCONTEXT().New(method);
    EXPECT_EQ(context->ConnectMethod(), method);
    EXPECT_EQ(context->isServer(), method % 3 == 0);
    EXPECT_EQ(SSL_CTX_get_max_proto_version(context->Handle()), pinned[(method - 1) / 3]);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context->Handle()),
              method < SSLMethod::TLSv1 ? TLS1_2_VERSION : pinned[(method - 1) / 3]);
    EXPECT_EQ(SSL_CTX_get_security_level(context->Handle()), systemLevel);
    if (method > SSLMethod::SSLv3Server && (method < SSLMethod::TLSv12 || method > SSLMethod::TLSv12Server))
      continue;

    const Handshake asClient(*context, *certificates_.ServerContext());
    const Handshake asServer(*certificates_.ClientContext(),
                             *test::Certificates::ServerContext(certificates_.server, method));
    // The remainder by 3 gives the role: 1 acts as both, 2 only as client, 0 only as server.
    // Method 2 thus completes the first handshake and fails the second.
    EXPECT_EQ(asClient.done, method % 3 != 0);
    EXPECT_EQ(asServer.done, method % 3 != 2);
    // At least one of the two handshakes succeeds for each method, and only a completed one has a
    // settled version.
    EXPECT_EQ(SSL_version((asClient.done ? asClient : asServer).client.get()),
              method < SSLMethod::TLSv1 ? TLS1_3_VERSION : TLS1_2_VERSION);
  }
}

TEST_F(SslContext, UnknownMethodRaises751) {
  test::ErrorRecorder recorder;
  // The nearest values outside the valid range of 1 to 21. An object is still returned, but with
  // neither handle nor method, and each attempt raises one error.
  for (const int method : {0, 22}) {
    const auto context = QVSSLCONTEXT().New(method);
    EXPECT_EQ(context->Handle(), nullptr);
    EXPECT_EQ(context->ConnectMethod(), std::nullopt);
  }
  ASSERT_EQ(recorder.errors.size(), 2U);
  EXPECT_EQ(recorder.errors[0].subCode, 751);
  EXPECT_EQ(recorder.errors[0].operation, "Init");
  EXPECT_THAT(recorder.errors[0].description,
              testing::MatchesRegex("Unable to initialize SSL context; .*unknown protocol"));
}

TEST_F(SslContext, DestroyLeavesHoldersTheirHandleAndInitStartsAfresh) {
  // A shared handle keeps the OpenSSL context alive by itself, so sessions can still be made from
  // it after Destroy.
  const auto held = server_->SharedHandle();
  // Destroying twice and configuring an empty context must do no harm; the setters still return
  // the object for chaining.
  server_->Destroy().Destroy().SetDefaultPassword("secret").SetVerify(SSLVerify::Peer).SetVerifyDepth(1);
  EXPECT_EQ(server_->Handle(), nullptr);
  EXPECT_EQ(server_->ConnectMethod(), std::nullopt);
  EXPECT_FALSE(server_->UseCertificateFile(certificate_));
  EXPECT_EQ(server_->GetOptions(), 0U);
  EXPECT_NE(openssl::Ssl(SSL_new(held.get())), nullptr);

  // Without an argument, Init starts with method 7 and does not return to the server method that
  // the context had before.
  EXPECT_EQ(server_->Init().ConnectMethod(), 7);
  EXPECT_EQ(server_->ThreadID(), ThreadID());
}

TEST_F(SslContext, LoadsDerCertificateAndChecksTheKey) {
  const std::string der = Make("server.der", {"x509", "-in", certificate_, "-outform", "DER"});
  EXPECT_FALSE(server_->UseCertificateFile(der));
  // As a C string this path would end at the zero byte and name the real certificate. The load
  // must fail rather than open a file other than the one named.
  EXPECT_FALSE(server_->UseCertificateFile(certificate_ + '\0' + ".txt"));
  EXPECT_TRUE(server_->UseCertificateFile(der, SSLFileType::DER));
  // The certificate is loaded but no key yet, so there is nothing to match. A key that belongs to
  // another certificate is then refused at once.
  EXPECT_FALSE(server_->CheckPrivateKey());
  EXPECT_FALSE(server_->UsePrivateKeyFile(certificates_.client.key));
  EXPECT_TRUE(server_->UsePrivateKeyFile(key_));
  EXPECT_TRUE(server_->CheckPrivateKey());
  EXPECT_TRUE(Serves(*server_));
}

TEST_F(SslContext, ChainFileIsSentAlong) {
  const std::string chain =
      dir_.Write("chain.pem", test::ReadFile(certificate_) + test::ReadFile(certificates_.ca));
  ASSERT_TRUE(server_->UseCertificateChainFile(chain) && server_->UsePrivateKeyFile(key_));
  const Handshake handshake(*certificates_.ClientContext(), *server_);
  EXPECT_EQ(sk_X509_num(SSL_get_peer_cert_chain(handshake.client.get())), 2);
}

TEST_F(SslContext, EncryptedKeyNeedsItsPasswordAndNeverPrompts) {
  const std::string key = Make("encrypted.key", {"pkey", "-in", key_, "-aes128", "-passout", "pass:secret"});
  ASSERT_TRUE(server_->UseCertificateFile(certificate_));
  // OpenSSL's default is to ask for a password on the terminal, which would hang a server.
  // Captured output that stays empty shows that no prompt was written.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(server_->UsePrivateKeyFile(key));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(server_->SetDefaultPassword("wrong").UsePrivateKeyFile(key));
  // The temporary string is gone before the key is loaded, so this works only if the context keeps
  // the password itself.
  server_->SetDefaultPassword(std::string("secret"));
  EXPECT_TRUE(server_->UsePrivateKeyFile(key));
  EXPECT_TRUE(Serves(*server_));
}

TEST_F(SslContext, LoadsPkcs12WithAndWithoutItsChain) {
  const std::string bundle = Make("server.p12", {"pkcs12", "-export", "-in", certificate_, "-inkey", key_,
                                                 "-certfile", certificates_.ca, "-passout", "pass:secret"});
  EXPECT_FALSE(server_->UsePKCS12File(bundle, "wrong"));
  EXPECT_FALSE(server_->UsePKCS12File(dir_ / "missing.p12", "secret"));
  EXPECT_FALSE(
      server_->UsePKCS12File(dir_.Write("cut.p12", test::ReadFile(bundle).substr(0, 200)), "secret"));
  for (const bool withChain : {false, true}) {
    // Init starts each round afresh, so that a chain from one round cannot show up in the other.
    ASSERT_TRUE(server_->Init(SSLMethod::Server).UsePKCS12File(bundle, "secret", withChain));
    const Handshake handshake(*certificates_.ClientContext(), *server_);
    EXPECT_TRUE(handshake.done);
    EXPECT_EQ(sk_X509_num(SSL_get_peer_cert_chain(handshake.client.get())), withChain ? 2 : 1);
  }
}

TEST_F(SslContext, ServerThatVerifiesClientsResumesTheirSessions) {
  const auto server = certificates_.VerifyingServerContext();
  EXPECT_FALSE(Handshake(*certificates_.ClientContext(), *server).done);
  EXPECT_FALSE(Handshake(*certificates_.ClientContext(certificates_.unknownIssuer), *server).done);

  const auto client = certificates_.ClientContext(certificates_.client);
  const Handshake first(*client, *server);
  // OpenSSL resumes sessions on a server that verifies clients only if a session id context is
  // set. The client must also have read its tickets, which the last step of the first handshake
  // does.
  const Handshake second(*client, *server, &first);
  EXPECT_TRUE(second.done);
  EXPECT_EQ(SSL_session_reused(second.client.get()), 1);
}

TEST_F(SslContext, VerifyingClientFollowsTheSystemStoreAndSharesNoTrust) {
  const auto server = certificates_.ServerContext();
  const test::Certificates other;
  // OpenSSL looks here for its default authorities, so the store can be changed without touching
  // the system. It begins with an authority that did not sign the server's certificate.
  const test::ScopedEnv store("SSL_CERT_FILE", dir_.Write("store.pem", test::ReadFile(other.ca)));
  const auto widened = VerifyingClientContext();
  ASSERT_TRUE(widened->LoadVerifyLocations(certificates_.ca));
  EXPECT_TRUE(Handshake(*widened, *server).done);
  // The authority added to widened must not reach contexts made later.
  EXPECT_FALSE(Handshake(*VerifyingClientContext(), *server).done);

  // Same path, new content: contexts made from now on must read the file again, trusting the new
  // authority and no longer the old one.
  dir_.Write("store.pem", "# a second authority\n" + test::ReadFile(certificates_.ca));
  EXPECT_TRUE(Handshake(*VerifyingClientContext(), *server).done);
  EXPECT_FALSE(Handshake(*VerifyingClientContext(), *other.ServerContext()).done);
}

TEST_F(SslContext, KeyExchangeSettings) {
  const auto server = certificates_.ServerContext();
  // Makes a new handshake at each call, so it shows the server's settings of that moment.
  const auto group = [&] {
    return SSL_get_negotiated_group(Handshake(*certificates_.ClientContext(), *server).server.get());
  };
  EXPECT_EQ(group(), NID_X9_62_prime256v1);
  // A valid identifier, but of a digest and not of a curve.
  EXPECT_FALSE(server->SetECDHCurve(NID_sha1));
  EXPECT_TRUE(server->SetECDHCurve(NID_secp384r1));
  EXPECT_EQ(group(), NID_secp384r1);

  const std::string sound =
      Make("dh.pem", {"genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048"});
  EXPECT_TRUE(server->LoadDHParams(sound));
  std::string composite = test::ReadFile(sound);
  // Overwrites four characters in the encoded body and keeps the length. The file still looks like
  // parameters, and the load has to reject the numbers in it.
  composite.replace(120, 4, "AAAA");
  EXPECT_FALSE(server->LoadDHParams(dir_.Write("composite.pem", composite)));
  EXPECT_FALSE(server->LoadDHParams(certificate_));
  EXPECT_FALSE(server->GenerateRSAKey());
}

TEST_F(SslContext, ModesAndOptionsAddUp) {
  const std::int64_t mode = server_->GetMode();
  EXPECT_NE(mode & 4, 0);
  // Setting adds bits and returns the resulting mode, so adding 0 reads it without a change.
  EXPECT_EQ(server_->SetMode(0), mode);
  EXPECT_EQ(server_->SetMode(SSL_MODE_RELEASE_BUFFERS), mode | SSL_MODE_RELEASE_BUFFERS);
  EXPECT_EQ(server_->SetCTRL(33), mode | SSL_MODE_RELEASE_BUFFERS);

  // The expected value includes the options already present, since setting one must not clear the
  // others.
  const std::uint64_t options = server_->GetOptions() | SSL_OP_NO_TICKET;
  EXPECT_EQ(server_->SetOptions(SSL_OP_NO_TICKET), options);
  EXPECT_EQ(server_->SetCTRL(32), options);
  EXPECT_EQ(server_->SetVerifyDepth(3).GetVerifyDepth(), 3);
  EXPECT_TRUE(server_->SetCipherList());
  EXPECT_FALSE(server_->LoadVerifyLocations(""));
}

}  // namespace
}  // namespace quorvel
