/*
 * Exercises TLS on sockets against real OpenSSL sessions over loopback connections. A handshake
 * needs both ends active at once, so the tests put one end on another thread with std::async and
 * drive the other from the test body, then collect the future before judging the result. Where a
 * peer must misbehave, raw connections or the system handle go around the socket class, so the
 * bytes on the wire are chosen by the test. The checks pair a return value with the error code,
 * message or events that go with it.
 */
#include <gmock/gmock.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <future>

#include "quorvel/net/socket.hpp"

#include "support/host.hpp"
#include "support/sockets.hpp"

namespace quorvel {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class SocketTls : public testing::Test {
 protected:
  // Accept blocks while it waits for a client and makes the handshake, so it gets a thread of its
  // own. The lambda copies the pointer, which keeps the listener alive as long as the task. A
  // future from std::async also waits in its destructor, so a test that never calls get() still
  // ends only after Accept has returned.
  static std::future<SocketPtr> AcceptLater(const SocketPtr& listener) {
    return std::async(std::launch::async, [listener] { return listener->Accept(); });
  }

  Certificates certificates;
};

TEST_F(SocketTls, ConnectAndAcceptMakeTheHandshakes) {
  const auto listener = Listener(certificates.ServerContext());
  for (const std::string host : {"localhost", "127.1"}) {
    auto accepted = AcceptLater(listener);
    const auto client = QVSOCKET().New(2, 1, 0, certificates.ClientContext());
    const EventLog log(*client);
    EXPECT_EQ(client->GetSSLStateString(), "");
    ASSERT_TRUE(client->Connect(host, *listener->LocalPort())) << client->ErrorMessage();
    EXPECT_THAT(log.events, ElementsAre(SocketEvent::Connected));
    EXPECT_EQ(client->GetSSLState(), TLS_ST_OK);
    const char* indicated = SSL_get_servername(accepted.get()->SSLHandle(), TLSEXT_NAMETYPE_host_name);
    EXPECT_STREQ(indicated, host == "localhost" ? "localhost" : nullptr);

    const ErrorRecorder recorder;
    // A client socket does not take the context of a listener: the call leaves it with a different
    // one and raises a single error, 752. Passing null afterwards turns security off.
    EXPECT_NE(client->SetSSLContext(listener->SSLContext()).SSLContext(), listener->SSLContext());
    ASSERT_EQ(recorder.errors.size(), 1U);
    EXPECT_EQ(recorder.errors[0].subCode, 752);
    EXPECT_FALSE(client->SetSSLContext(nullptr).isSecure());
  }
}

TEST_F(SocketTls, ChecksTheServerUnlessTheApplicationSaysOtherwise) {
  // Bound to a name although nothing reads it, so that what it holds lasts through all the cases
  // instead of ending with this statement.
  const auto trust = certificates.TrustAsSystem();
  const auto trusting = QVSSLCONTEXT().New(SSLMethod::Client);
  struct Case {
    Credentials presented;
    // Null leaves the choice of context to the socket.
    std::shared_ptr<qvSSLContext> context;
    // The name that the certificate must carry. When it is empty, the socket falls back on one
    // that certificates.server satisfies and certificates.wrongName does not.
    std::string name;
    bool accepted;
  };
  // The rows differ in one thing at a time. wrongName is refused under the default name but
  // accepted as "elsewhere.invalid", so the name was the only objection. unknownIssuer is refused
  // without a context but accepted with trusting, so a context from the application decides over
  // the default check.
  const std::vector<Case> cases = {
      {certificates.server, nullptr, "", true},
      {certificates.server, nullptr, "localhost.", true},
      {certificates.server, nullptr, "elsewhere.invalid", false},
      {certificates.server, nullptr, "127.0.0.2", false},
      {certificates.wrongName, nullptr, "", false},
      {certificates.wrongName, nullptr, "elsewhere.invalid", true},
      {certificates.wrongName, certificates.ClientContext(), "", false},
      {certificates.unknownIssuer, nullptr, "", false},
      {certificates.unknownIssuer, trusting, "elsewhere.invalid", true},
  };
  for (const auto& [presented, context, name, accepted] : cases) {
    SCOPED_TRACE(presented.certificate + " as " + name);
    const auto listener = Listener(Certificates::ServerContext(presented));
    auto server = AcceptLater(listener);
    const auto client = ConnectedTo(*listener->LocalPort());
    EXPECT_EQ(client->SSLConnect(context, name), accepted);
    // Waits for the server's side of the handshake. Accept returns null when the client turned the
    // certificate down, and such a connection must not enter the listener's client count either.
    const SocketPtr peer = server.get();
    EXPECT_EQ(peer != nullptr, accepted);
    EXPECT_EQ(listener->ClientCount(), accepted ? 1U : 0U);
    if (!accepted) {
      EXPECT_THAT(client->ErrorMessage(), HasSubstr("certificate verify failed"));
      EXPECT_FALSE(client->isSecure());
      continue;
    }
    EXPECT_EQ(client->ErrorCode, 0);
    EXPECT_EQ(client->ErrorMessage(), "");
    ASSERT_TRUE(client->isSecure() && peer->isSecure());
    EXPECT_EQ(client->Send("sealed"), 6);
    EXPECT_EQ(RecvAll(*peer, 6), "sealed");
  }
}

TEST_F(SocketTls, NothingPassesInTheClearAfterAFailedHandshakeOrAShutDown) {
  const RawListener listener;
  const auto client = ConnectedTo(listener.Port());
  RawConnection peer = listener.Accept();
  peer.Send("220 no TLS is spoken here\r\n");
  EXPECT_FALSE(client->SSLConnect(certificates.ClientContext()));
  // A failed handshake does not close the connection below it. That is why the sends that follow
  // matter: there is still an open channel on which plain text could leave.
  EXPECT_TRUE(client->Connected && !client->isSecure());

  const FailureLog failures(*client);
  // Send and Recv must both fail with WSAENOTCONN, even after SSLShutdown, which on a connection
  // that had been secured would lead back to plain traffic.
  EXPECT_EQ(client->SSLShutdown().Send("password"), -1);
  EXPECT_FALSE(client->Recv());
  EXPECT_THAT(failures.codes, ElementsAre(WSAENOTCONN, WSAENOTCONN));
  client->Close();
  // Reads what really went over the wire. The client has to be closed first, or the peer would
  // find no end to read to.
  EXPECT_THAT(peer.ReadToEnd(), Not(HasSubstr("password")));

  const SocketPair pair(&certificates);
  pair.client->ShutDown();
  EXPECT_EQ(pair.client->Send("password"), 0);
  // Send gives 0 while the socket counts as terminated. Clearing the flag by hand must not reopen
  // the way: the result becomes -1, a failure, and not a password sent in the clear.
  pair.client->Terminated = false;
  EXPECT_EQ(pair.client->Send("password"), -1);
}

TEST_F(SocketTls, AConnectThatDidNotWaitIsStillHeldToItsContextAndName) {
  const auto listener = Listener(certificates.ServerContext());
  auto accepted = AcceptLater(listener);
  const auto client = QVSOCKET().New(2, 1, 0, certificates.ClientContext());
  client->SetBlockingMode(false);
  // Without blocking, Connect returns before the connection stands, so no handshake has been made.
  // Until one is, Send must refuse. The later SSLConnect gets no name and has to use the
  // "localhost" given here.
  ASSERT_FALSE(client->Connect("localhost", *listener->LocalPort()));
  ASSERT_EQ(client->ErrorCode, WSAEWOULDBLOCK);
  client->SetBlockingMode(true);
  EXPECT_EQ(client->Send("password"), -1);
  EXPECT_TRUE(client->SSLConnect(client->SSLContext())) << client->ErrorMessage();
}

TEST_F(SocketTls, StartsAndEndsOnAPlainConnection) {
  const auto listener = Listener(certificates.ServerContext());
  const auto client = ConnectedTo(*listener->LocalPort());
  // The false makes Accept skip the handshake although the listener has a TLS context. The first
  // line can then travel in the clear, and SSLAccept secures the connection later.
  const auto server = listener->Accept(QVSOCKET(), false);
  client->Send("STARTTLS\r\n");
  EXPECT_EQ(server->RecvLine(), "STARTTLS\r\n");

  const EventLog clientLog(*client);
  const EventLog serverLog(*server);
  auto accepted = std::async(std::launch::async, [&] { return server->SSLAccept(); });
  ASSERT_TRUE(client->SSLConnect(certificates.ClientContext()) && accepted.get());
  EXPECT_THAT(clientLog.events, ElementsAre(SocketEvent::SSLConnected));
  EXPECT_THAT(serverLog.events, ElementsAre(SocketEvent::SSLAccepted));

  server->TCPNoDelay(true);
  server->Send("secret");
  // After the TLS session ends, the same connection carries plain bytes. The client's first read
  // must stop at the close notification with "secret" and leave "public" alone, which becomes
  // readable as plain text once the client has ended its own session.
  server->SSLShutdown().Send("public");
  EXPECT_EQ(RecvAll(*client), "secret");
  EXPECT_EQ(client->SSLShutdown().Recv(), "public");
}

TEST_F(SocketTls, TakesAMissingCloseNotificationAsTheEnd) {
  const SocketPair pair(&certificates);
  const FailureLog failures(*pair.server);
  pair.client->Send("last");
  // Shuts down the system socket directly, so the peer sees the TCP connection end without a TLS
  // close notification. The server must take that as an ordinary end and log no failure.
  ASSERT_EQ(shutdown(pair.client->Handle(), SHUT_WR), 0);
  EXPECT_EQ(RecvAll(*pair.server), "last");
  EXPECT_TRUE(pair.server->isEndOfStream());
  EXPECT_THAT(failures.codes, IsEmpty());
}

TEST_F(SocketTls, ReportsAForgedRecord) {
  const SocketPair pair(&certificates);
  // The length of 5 is explicit because the literal holds a zero byte, at which a string built
  // from the bare pointer would stop. The header's last byte, 0x20, is 32 and matches the noise
  // that follows.
  const std::string forged = std::string("\x17\x03\x03\x00\x20", 5) + Noise(32);
  ASSERT_EQ(send(pair.client->Handle(), forged.data(), forged.size(), 0), std::ssize(forged));
  // Neither data nor an end: the two must stay distinguishable, or a tampered stream would pass
  // for a complete one.
  EXPECT_FALSE(pair.server->Recv() || pair.server->isEndOfStream());
  EXPECT_THAT(pair.server->ErrorMessage(), HasSubstr("bad record mac"));
  EXPECT_EQ(pair.server->Send("x"), -1);
}

TEST_F(SocketTls, AFatalAlertNeverReadsAsTheEnd) {
  const auto listener = Listener(certificates.VerifyingServerContext());
  auto refused = AcceptLater(listener);
  const auto anonymous = ConnectedTo(*listener->LocalPort());
  // In TLS 1.3 the client finishes its handshake before the server has judged the client's
  // certificate, so this succeeds and the refusal arrives as an alert on a later read.
  ASSERT_TRUE(anonymous->SSLConnect(certificates.ClientContext()));  // TLS 1.3 refuses afterwards
  ASSERT_TRUE(anonymous->AwaitInput(0));
  // The second round shows that the error stays. A later read must not turn it into an end of
  // stream.
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(anonymous->Recv() || anonymous->isEndOfStream());
    EXPECT_THAT(anonymous->ErrorMessage(), HasSubstr("certificate required"));
  }
}

TEST_F(SocketTls, DoesNothingOnceTerminatedAndDoesNotWaitWithoutBlocking) {
  const SocketPair pair(&certificates);
  pair.client->SetBlockingMode(false);
  // An empty string, not an empty optional, says that nothing has arrived yet; ErrorCode tells
  // that the session waits for input.
  EXPECT_EQ(pair.client->Recv(), "");
  EXPECT_EQ(pair.client->ErrorCode, SSLStatus::WantRead);
  pair.server->Send("unread");
  pair.client->Terminated = true;
  EXPECT_FALSE(pair.client->Recv() || pair.client->isEndOfStream());
  EXPECT_EQ(pair.client->Send("unsent"), 0);

  const SocketPair silent;
  EXPECT_FALSE(silent.server->SSLAccept());
  silent.server->SetBlockingMode(false);
  EXPECT_FALSE(silent.server->SSLAccept(certificates.ServerContext()));
  EXPECT_EQ(silent.server->ErrorCode, SSLStatus::WantRead);
}

TEST_F(SocketTls, AClientThatTricklesDoesNotStretchTheHandshake) {
  const auto listener = Listener(certificates.ServerContext());
  listener->RecvTimeout(50);
  const RawConnection peer = RawConnection::To(*listener->LocalPort());
  // Starts a record and never completes it. Single bytes follow about every 5 ms, well within the
  // 50 ms allowed, so a time-out that began anew with each read would not run out. It must cover
  // the whole handshake.
  peer.Send("\x16\x03\x01\x3F\xFF");
  auto accepted = AcceptLater(listener);
  while (accepted.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) peer.Send("x");
  EXPECT_EQ(accepted.get(), nullptr);
  EXPECT_EQ(listener->ErrorCode, WSAETIMEDOUT);
}

TEST_F(SocketTls, ResumesAnotherSocketsSessionAgainAndAgain) {
  for (const int method : {SSLMethod::Client, SSLMethod::TLSv12Client}) {
    const auto listener = Listener(certificates.ServerContext());
    auto context = certificates.ClientContext(method);
    // Captures context by reference, so the assignments further down change what later calls use.
    // The optional earlier socket supplies the session to resume.
    const auto connect = [&](const qvSocket* earlier, std::string_view name = {}) -> SocketPtr {
      auto accepted = AcceptLater(listener);
      auto client = ConnectedTo(*listener->LocalPort());
      if (!client->SSLConnect(context, name, earlier)) return nullptr;
      accepted.get()->Send("ready");
      // Under TLS 1.3 the session tickets follow the handshake, and the client takes them in only
      // when it reads. Without this exchange there might be no session to resume.
      EXPECT_EQ(client->Recv(), "ready");
      return client;
    };
    const auto control = connect(nullptr);
    for (int transfer = 0; transfer < 3; ++transfer) {
      EXPECT_EQ(SSL_session_reused(connect(control.get())->SSLHandle()), 1);
    }
    // Offering an earlier session must not get around the check of the name. The next steps show
    // that a new context with the same settings still resumes, while one that lacks the authority
    // is refused.
    EXPECT_EQ(connect(control.get(), "elsewhere.invalid"), nullptr);
    context = certificates.ClientContext(method);
    EXPECT_EQ(SSL_session_reused(connect(control.get())->SSLHandle()), 1);
    context = VerifyingClientContext();  // which does not know the authority
    EXPECT_EQ(connect(control.get()), nullptr);
  }
}

TEST_F(SocketTls, SecuresDatagrams) {
  const auto client = QVSOCKET().New(AddressFamily::IPv4, SocketType::Datagram);
  const auto server = QVSOCKET().New(AddressFamily::IPv4, SocketType::Datagram);
  // The order counts: connecting the client gives it the local port to which the server then
  // connects.
  ASSERT_TRUE(server->Bind(loopback) && client->Connect(loopback, *server->LocalPort()) &&
              server->Connect(loopback, *client->LocalPort()));
  const auto clientContext = certificates.ClientContext(SSLMethod::DTLSv1Client);
  const auto serverContext = Certificates::ServerContext(certificates.server, SSLMethod::DTLSv1Server);
  // DTLS 1.0 relies on SHA-1, which OpenSSL 3 permits only at security level 0.
  for (const auto& context : {clientContext, serverContext}) context->SetCipherList("DEFAULT:@SECLEVEL=0");

  auto accepted = std::async(std::launch::async, [&] { return server->SSLAccept(serverContext); });
  ASSERT_TRUE(client->SSLConnect(clientContext) && accepted.get());
  client->Send("one");
  client->Send("two");
  EXPECT_EQ(server->Recv(), "one");
  EXPECT_EQ(server->Recv(), "two");
}

TEST_F(SocketTls, ChildTakesOverASessionThatWasMadeElsewhere) {
  const RawListener listener;
  const auto client = ConnectedTo(listener.Port());
  const RawConnection accepted = listener.Accept();
  auto connected =
      std::async(std::launch::async, [&] { return client->SSLConnect(certificates.ClientContext()); });
  SSL* session = SSL_new(certificates.ServerContext()->Handle());
  SSL_set_fd(session, accepted.Descriptor());
  EXPECT_EQ(SSL_accept(session), 1);
  // The new socket gets a duplicate, so that it and the raw connection each have a descriptor of
  // their own to close.
  const auto server = QVSOCKET().New(QVSOCKET().New(), dup(accepted.Descriptor()), session);
  ASSERT_TRUE(connected.get());
  server->Send("adopted");
  EXPECT_EQ(client->Recv(), "adopted");
}

}  // namespace
}  // namespace quorvel
