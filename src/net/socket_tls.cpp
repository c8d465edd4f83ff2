// A socket's TLS context and handshakes.

#include <utility>

#include "quorvel/foundation/errors.hpp"
#include "quorvel/net/socket.hpp"
#include "quorvel/net/ssl_library.hpp"

#include "net/connection.hpp"
#include "net/tls_session.hpp"

namespace quorvel {
namespace {

using detail::Connection;
using detail::TlsSession;
using detail::Transfer;

// How often a non-blocking server looks for the client's next message.
constexpr int acceptAttempts = 3;

// Null, with the reason in OpenSSL's queue, if the context is of no use.
std::shared_ptr<TlsSession> NewSession(Connection& connection, const qvSSLContext& context) {
  // Comes before the first step that can fail, so the demand for TLS stands even when no session
  // is made. `SetSSLContext` with null lifts it through `AllowClear`.
  connection.RequireTls();
  if (const auto earlier = connection.Session()) earlier->End(nullptr);
  // Without this, an old entry in the thread's queue could pass for the reason why `SSL_new`
  // failed. It also fails for a context without a handle, such as one after `Destroy`.
  ERR_clear_error();
  openssl::Ssl ssl(SSL_new(context.SharedHandle().get()));
  return ssl ? std::make_shared<TlsSession>(connection.System(), std::move(ssl)) : nullptr;
}

std::shared_ptr<TlsSession> SessionOf(const std::shared_ptr<Connection>& connection) {
  return connection ? connection->Session() : nullptr;
}

}  // namespace

bool qvSocket::SSLConnect(std::shared_ptr<qvSSLContext> context, std::string_view serverName,
                          const qvSocket* resumeFrom) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  const auto connection = Acquire();
  if (!connection) return false;
  connection->RequireTls();
  // Null means a new verifying context here, not the one stored earlier, which it replaces.
  // `SSLAccept` differs: it falls back on the stored one and gives up if there is none.
  if (!context) context = VerifyingClientContext();
  StoreContext(context);
  if (!ClientHandshake(*connection, *context, serverName, resumeFrom)) return false;
  MarkConnected(*connection, Connected);
  CallBack(SocketEvent::SSLConnected);
  return true;
}

bool qvSocket::ClientHandshake(Connection& connection, const qvSSLContext& context,
                               std::string_view serverName, const qvSocket* resumeFrom) {
  const auto earlier = resumeFrom ? SessionOf(resumeFrom->Current()) : nullptr;
  std::string name(serverName);
  // The first name that is not empty wins: the caller's, that of the session to resume, the
  // connection's host name, then the remote address as text.
  if (name.empty() && earlier) name = earlier->ServerName();
  if (name.empty()) name = connection.HostName();
  if (name.empty()) name = InetNtoA(RemoteAddr());

  // Stands if `NewSession` gives null, and makes `Report` fetch the reason from OpenSSL's queue.
  Transfer outcome = Transfer::TlsFailure(SSLStatus::ProtocolError);
  if (const auto session = NewSession(connection, context)) {
    if (session->AimAt(name, earlier.get())) {
      // The connection gets the session after the name is accepted, and before the handshake runs.
      connection.Begin(session);
      outcome = session->Handshake();
    } else {
      // Replaces the protocol error set above, so that `Report` passes on this very number and
      // leaves OpenSSL's queue unread. An empty name means that there was not even a remote
      // address to use.
      outcome.error = name.empty() ? WSAENOTCONN : WSAEINVAL;
    }
  }
  // A handshake that still waits for the server counts as not done: the socket reports
  // `WSAEWOULDBLOCK`, and `SSLConnect` returns false before it marks the socket as connected.
  if (outcome.error == SSLStatus::WantRead) outcome.error = WSAEWOULDBLOCK;
  Report(outcome);
  return outcome.error == 0;
}

bool qvSocket::SSLAccept(std::shared_ptr<qvSSLContext> context) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  if (!context) context = SSLContext();
  if (!context) return false;
  StoreContext(context);
  const auto connection = Acquire();
  if (!connection) return false;
  const auto session = NewSession(*connection, *context);
  if (!session) {
    Report(Transfer::TlsFailure(SSLStatus::ProtocolError));
    return false;
  }

  connection->Begin(session);
  int error = SSLStatus::WantRead;
  // Goes on only while the handshake wants more input. `WantRead` twice and then 0 succeeds at the
  // third attempt; a third `WantRead` is left in `error` and ends as a failure below.
  for (int attempt = 0; attempt < acceptAttempts && error == SSLStatus::WantRead; ++attempt) {
    error = session->Handshake().error;
  }
  Note(error);
  if (error != 0) {
    // An `SSLStatus` is passed on as it is, and OpenSSL's queue keeps the details.
    __DISPERROR(this, error, error < WSAEINTR);
    return false;
  }
  CallBack(SocketEvent::SSLAccepted);
  return true;
}

qvSocket& qvSocket::SSLShutdown() {
  if (const auto connection = Current()) connection->LeaveTls();
  return *this;
}

qvSocket& qvSocket::SetSSLContext(std::shared_ptr<qvSSLContext> context) {
  // A secured socket refuses another context but accepts null, which takes it out of TLS below.
  if (context && isSecure()) {
    __RAISEERROR(LibraryError::SslContextChange,
                 "Cannot change SSL context after a secure connection is established", "SetSSLContext");
    return *this;
  }
  if (const auto connection = context ? nullptr : Current()) {
    connection->LeaveTls();
    connection->AllowClear();
  }
  StoreContext(std::move(context));
  return *this;
}

void qvSocket::StoreContext(std::shared_ptr<qvSSLContext> context) {
  const std::lock_guard lock(mutex_);
  // Swapped and not assigned, so that the old context leaves with the parameter, after the lock is
  // released. Its destructor then never runs under `mutex_`.
  context_.swap(context);
}

std::shared_ptr<qvSSLContext> qvSocket::SSLContext() const {
  const std::lock_guard lock(mutex_);
  return context_;
}

ssl_st* qvSocket::SSLHandle() const {
  const auto session = SessionOf(Current());
  // The pointer owns nothing. It is good only for as long as something else keeps the session
  // alive.
  return session ? session->Inspect([](SSL* ssl) { return ssl; }) : nullptr;
}

int qvSocket::GetSSLState() const {
  const auto session = SessionOf(Current());
  return session ? session->Inspect(QVSSLGETSTATE) : 0;
}

std::string qvSocket::GetSSLStateString() const {
  const auto session = SessionOf(Current());
  return session ? session->Inspect(QVSSLGETSTATESTRING) : "";
}

}  // namespace quorvel
