/*
 * Carries the traffic of one socket, in the clear or through a TLS session, and ends it without
 * leaving other calls waiting. requiresTls_ forbids clear traffic from the moment TLS is asked
 * for, and until the session is established transfers fail with WSAENOTCONN. An ended session
 * stays in session_, since it may hold clear input that must be delivered before the system is
 * asked for more. mutex_ guards session_, hostName_ and tied_; transfers work on a copied pointer,
 * which keeps the session alive without holding the lock.
 */
#include "net/connection.hpp"

#include <utility>

#include "net/tls_session.hpp"

namespace quorvel::detail {
namespace {

using platform::Deadline;

// How long closing waits for room for the TLS notification, when the peer has let the buffers fill up.
constexpr std::int64_t farewellWait = 250;

void EndPromptly(TlsSession& session) {
  // The limit keeps a peer that does not read from holding up the close.
  const Deadline limit(farewellWait);
  session.End(&limit);
}

Transfer Plain(const platform::Outcome& outcome) { return {outcome.value, outcome.error}; }

}  // namespace

Connection::Tie::Tie(Connection& listener, Connection& accepted) : listener_(listener), accepted_(accepted) {
  const std::lock_guard lock(listener_.mutex_);
  listener_.tied_.push_back(&accepted_);
  // Registering and checking under one lock leaves no gap. ShutDown interrupts the listener first
  // and the tied connections after it, so an interruption is either seen here or finds the new
  // entry in tied_.
  if (listener_.socket_.isInterrupted()) accepted_.socket_.Interrupt();
}

Connection::Tie::~Tie() {
  // InterruptTied follows these raw pointers under the same lock, so once this is done the
  // accepted connection may be destroyed.
  const std::lock_guard lock(listener_.mutex_);
  std::erase(listener_.tied_, &accepted_);
}

std::string Connection::HostName() const {
  const std::lock_guard lock(mutex_);
  return hostName_;
}

void Connection::HostName(std::string_view name) {
  const std::lock_guard lock(mutex_);
  hostName_ = name;
}

void Connection::Begin(const std::shared_ptr<TlsSession>& session) {
  // Comes before the sessions are exchanged, so that no data slips out in the clear meanwhile.
  RequireTls();
  if (const auto earlier = LastSession()) {
    earlier->End(nullptr);
    // Input that the earlier session took from the system but did not deliver would otherwise be
    // lost to the new one.
    session->TakeInputOf(*earlier);
  }
  // Locked only now: LastSession takes the same mutex, which is not recursive.
  const std::lock_guard lock(mutex_);
  session_ = session;
}

void Connection::AdoptSession(ssl_st* ssl) {
  const auto session = std::make_shared<TlsSession>(socket_, openssl::Ssl(ssl));
  // Marked before Begin publishes it, or another thread could find the session and be refused.
  session->MarkEstablished();
  Begin(session);
}

std::shared_ptr<TlsSession> Connection::LastSession() const {
  const std::lock_guard lock(mutex_);
  return session_;
}

std::shared_ptr<TlsSession> Connection::Session() const {
  auto session = LastSession();
  return session && session->isEstablished() ? std::move(session) : nullptr;
}

void Connection::LeaveTls() {
  if (const auto session = Session()) {
    session->End(nullptr);
    // Only after the session has ended, so that clear data cannot get ahead of the TLS ending.
    // After a failed handshake there is no established session, and the ban on clear traffic
    // remains.
    AllowClear();
  }
}

Transfer Connection::Receive(std::span<char> buffer, int flags, const std::atomic<bool>* cancel,
                             Endpoint* sender) {
  const bool peek = (flags & SocketFlag::Peek) != 0;
  const auto session = LastSession();
  if (session && session->isEstablished()) return session->Read(buffer, peek, cancel);
  if (requiresTls_) return cancel && *cancel ? Transfer::Cancelled() : Transfer{-1, WSAENOTCONN};
  // These bytes arrived before those the system still holds, so they go first. They are returned
  // alone, even if the buffer has room for more.
  if (const std::size_t surplus = session ? session->TakeSurplus(buffer, peek) : 0) {
    return {static_cast<std::int64_t>(surplus)};
  }
  return Plain(socket_.Receive(buffer, flags, sender));
}

Transfer Connection::Send(std::string_view data, int flags, bool whole, const std::atomic<bool>* cancel,
                          const Endpoint* destination) {
  if (requiresTls_) {
    // A destination cannot be honoured within a TLS session, so such a call fails like one without
    // a session.
    if (const auto session = Session(); session && !destination) return session->Write(data, cancel);
    return cancel && *cancel ? Transfer::Cancelled() : Transfer{-1, WSAENOTCONN};
  }
  if (!whole || destination) return Plain(socket_.Send(data, flags, destination));
  const int error = socket_.SendAll(data, flags);
  // All or nothing: after an error the result is -1, even if a part was sent.
  return {error == 0 ? std::ssize(data) : -1, error};
}

bool Connection::AwaitInput(const Deadline& deadline) {
  if (const auto session = Session()) return session->AwaitInput(deadline);
  // Buffered input comes first, because the system no longer signals it. Errors other than a
  // timeout count as input, which lets the next Receive report them.
  return Buffered() > 0 || socket_.AwaitInput(deadline) != WSAETIMEDOUT;
}

std::int64_t Connection::Buffered() const {
  const auto session = LastSession();
  return session ? session->Buffered() : 0;
}

int Connection::ShutDown(int how, bool connected) {
  // Without a connection there is no system shutdown below to wake a waiting call, so it has to be
  // interrupted.
  bool strands = !connected && socket_.isBusy();
  if (const auto session = LastSession(); session && requiresTls_) {
    EndPromptly(*session);
    strands = strands || session->isBusy();
  }
  {
    const std::lock_guard lock(mutex_);
    // An accepted connection still tied to this listener counts as a waiting call too.
    strands = strands || !tied_.empty();
  }
  if (strands) {
    socket_.Interrupt();
    InterruptTied();
  }
  return connected ? socket_.ShutDown(how) : 0;
}

int Connection::Drain(const Deadline& deadline) {
  const auto session = LastSession();
  if (const int error = session ? session->End(&deadline) : 0) return error;
  if (const int error = socket_.ShutDown(SocketDirection::Send)) return error;
  // WSAEWOULDBLOCK means that the input is used up but the peer has not closed, so the wait goes
  // on. Any other result ends it, 0 being the peer's close. The body runs at least once, even if
  // the deadline has already passed.
  do {
    if (const int error = socket_.AwaitInput(deadline)) return error;
    if (const int error = socket_.Discard(); error != WSAEWOULDBLOCK) return error;
  } while (!deadline.HasPassed());
  return WSAETIMEDOUT;
}

void Connection::Close() {
  if (const auto session = Session()) {
    EndPromptly(*session);
    // A client that only sent has not read the server's session tickets. Closing on unread input resets the
    // connection, and would drop the data that is still on its way.
    if (session->isClient()) socket_.Discard();
  }
  socket_.Abandon();
  InterruptTied();
}

void Connection::InterruptTied() {
  const std::lock_guard lock(mutex_);
  for (Connection* accepted : tied_) accepted->socket_.Interrupt();
}

}  // namespace quorvel::detail
