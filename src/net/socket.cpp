// A socket's life cycle, its state and its events.

#include "quorvel/net/socket.hpp"

#include <utility>

#include "quorvel/foundation/cipher.hpp"
#include "quorvel/host/thread.hpp"

#include "net/connection.hpp"
#include "net/socket_class.hpp"

namespace quorvel {

using detail::Connection;

qvSocket::qvSocket(std::optional<int> family, std::optional<int> type, std::optional<int> protocol,
                   std::shared_ptr<qvSSLContext> context)
    : threadID_(quorvel::ThreadID()) {
  Reset(family, type, protocol, std::move(context));
}

qvSocket::qvSocket(const std::shared_ptr<qvSocket>& parent, SocketHandle handle, ssl_st* session)
    : threadID_(quorvel::ThreadID()) {
  qvSocket::Reset(parent, handle, session);
}

// Closes the connection itself instead of calling `Close`, so no `Closing` event is fired for a
// socket that is being destroyed.
qvSocket::~qvSocket() {
  RemoveInstance(*this);
  if (connection_) connection_->Close();
}

// Completes what the constructor could not do: before a shared pointer owns the socket, `Register`
// makes no entry, and `SetParent` stores the parent without adding the socket to its clients.
void qvSocket::Created() {
  Object::Created();
  if (!isFree) Register();
  if (const auto parent = Parent()) SetParent(parent);
}

qvSocket& qvSocket::Reset(std::optional<int> family, std::optional<int> type, std::optional<int> protocol,
                          std::shared_ptr<qvSSLContext> context) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  ClearState();
  if (context) SetSSLContext(std::move(context));
  Open(family, type, protocol);
  return *this;
}

qvSocket& qvSocket::Reset(const std::shared_ptr<qvSocket>& parent, SocketHandle handle, ssl_st* session) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  ClearState();
  SetParent(parent);
  // Comes before the socket is opened or attached, since both use the type, and `Open` also the
  // family and protocol, that are taken from the parent here.
  if (parent) Inherit(*parent);
  if (handle < 0) {
    Open();
  } else {
    auto connection = std::make_shared<Connection>(handle, type_, parent ? parent->Current().get() : nullptr);
    if (session) connection->AdoptSession(session);
    Attach(std::move(connection));
  }
  return *this;
}

void qvSocket::Inherit(const qvSocket& parent) {
  if (auto context = parent.SSLContext()) StoreContext(std::move(context));
  family_ = parent.AddrFamily();
  type_ = parent.SockType();
  protocol_ = parent.Protocol();
  isEncoded = parent.isEncoded;
  Encode = parent.Encode;
  Decode = parent.Decode;
  onError = parent.onError;
  MinSendRate = parent.MinSendRate;
  MinRecvRate = parent.MinRecvRate;
}

void qvSocket::ClearState() {
  // NOLINTNEXTLINE(clang-analyzer-optin.cplusplus.VirtualCall): a socket under construction has no handle
  if (handle_ != -1) Close();
  // Also clears `isFree`, so a socket that was destroyed is in use again after a reset.
  Register();
  ReleaseClients();
  // Must follow the `Close` above, which sets `Terminated`.
  Terminated = Connected = endOfStream_ = false;
  BlockingMode = true;
  ErrorCode = bytesSent_ = bytesReceived_ = recvCount_ = sendCount_ = 0;
  isEncoded = false;
  Encode = Decode = [](std::string_view data) { return QVCRYPT(data); };
  Cargo = {};
}

bool qvSocket::Open(std::optional<int> family, std::optional<int> type, std::optional<int> protocol) {
  // A socket that has a handle keeps it, and the arguments are ignored.
  if (handle_ != -1) return Succeeded(0);
  if (!detail::SocketLibraryStarted()) return Succeeded(WSANOTINITIALISED);
  const int newFamily = family.value_or(family_);
  const int newType = type.value_or(type_);
  const int newProtocol = protocol.value_or(protocol_);
  const auto [descriptor, error] = platform::Socket::Open(newFamily, newType, newProtocol);
  if (error != 0) return Succeeded(error);

  // Stored only after the system has accepted them, so a failed open leaves the former values as
  // defaults for the next one.
  family_ = newFamily;
  type_ = newType;
  protocol_ = newProtocol;
  Connected = false;
  BlockingMode = true;
  Attach(std::make_shared<Connection>(static_cast<int>(descriptor), newType));
  Register();
  return Succeeded(0);
}

void qvSocket::Attach(std::shared_ptr<Connection> connection) {
  const DateTime now = Now();
  const std::lock_guard lock(mutex_);
  handle_ = connection->System().Descriptor();
  // The swap puts the former connection into the parameter, which outlives the lock. If this was
  // its last owner, it is released with the mutex free.
  connection_.swap(connection);
  started_ = now;
}

// The returned pointer keeps the connection alive even if another thread closes the socket
// meanwhile. Callers therefore fetch it once and work on that copy, not on `connection_`.
std::shared_ptr<Connection> qvSocket::Current() const {
  const std::lock_guard lock(mutex_);
  return connection_;
}

// Like `Current`, but reports `WSAENOTSOCK` if there is no connection.
std::shared_ptr<Connection> qvSocket::Acquire() {
  auto connection = Current();
  if (!connection) Succeeded(WSAENOTSOCK);
  return connection;
}

bool qvSocket::ShutDown(int how, bool clientsAlso) {
  Terminated = true;
  ErrorCode = 0;  // now, so that a call that this ends has the last word
  if (const auto connection = Current()) {
    // A failure here ends the call before the clients are reached.
    if (const int error = connection->ShutDown(how, Connected)) return Succeeded(error);
  }
  if (clientsAlso) {
    for (const auto& client : ClientList()) client->ShutDown(how, true);
  }
  return true;
}

bool qvSocket::Stop() {
  const auto alive = SharedFrom(this);  // `onError` or a callback may let go of the socket
  // The result is not looked at: the socket and its clients are closed even if the shutdown
  // failed.
  ShutDown(SocketDirection::Both);
  return Close(true);
}

bool qvSocket::Close(bool clientsAlso) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  Terminated = true;
  const auto connection = Current();
  // Fired before the state is cleared and with no lock held, so the callback still finds the
  // connection and may call the socket's methods.
  if (connection && connection->BeginClosing()) CallBack(SocketEvent::Closing);
  {
    // The callback, or another thread, may have given the socket its next connection already.
    const std::lock_guard lock(mutex_);
    // If the callback has already opened connection B in place of A, `connection_` is B and its
    // handle, addresses and flags stay as they are. Only A is closed below, through the local
    // pointer.
    if (!connection_ || connection_ == connection) {
      connection_ = nullptr;
      handle_ = -1;
      Connected = false;
      local_ = remote_ = {};
      started_.reset();
      ErrorCode = 0;
    }
  }
  if (connection) connection->Close();
  if (clientsAlso) {
    for (const auto& client : ClientList()) client->Close(true);
  }
  return true;
}

bool qvSocket::CloseOrderly(Milliseconds wait) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  const auto connection = Current();
  // A `wait` of 0 or less counts as 1.
  const int error =
      connection ? connection->Drain(platform::Deadline(std::max<Milliseconds>(wait, 1))) : WSAENOTSOCK;
  Close();
  // Comes after `Close`, which sets `ErrorCode` to 0 and would wipe out the result of the drain.
  Note(error);
  return error == 0;
}

void qvSocket::StopReceiving() {
  if (const auto connection = Current()) connection->System().StopReceiving();
}

bool qvSocket::Destroy(bool clientsAlso) {
  if (isFree) return true;
  const auto alive = SharedFrom(this);  // its parent, or a callback, may let go of it
  if (!Close()) return false;
  // Set before the clients are dealt with, so a further call returns at once.
  isFree = true;
  RemoveInstance(*this);
  if (clientsAlso) {
    for (const auto& client : ClientList()) client->Destroy(true);
  }
  // Clients that were not destroyed live on without a parent.
  ReleaseClients();
  SetParent(nullptr);
  return true;
}

qvSocket& qvSocket::SetCallBack(CallbackTarget target) {
  // An empty target is stored as a null pointer. The variable is declared before the lock, so the
  // former target, which the swap puts into it, is released after the mutex is free.
  auto callBack = target ? std::make_shared<const CallbackTarget>(std::move(target)) : nullptr;
  const std::lock_guard lock(mutex_);
  callBack_.swap(callBack);
  return *this;
}

qvSocket& qvSocket::CallBack(int event, const Value& value) {
  std::unique_lock lock(mutex_);
  // The copy keeps the target alive even if the callback replaces it. The lock is given up before
  // the call, because the callback may use methods that take the same mutex. Without a value of
  // its own, an event carries the socket itself.
  const auto callBack = callBack_;
  lock.unlock();
  if (callBack) callBack->Fire(socketAppEvent, event, value.isNil() ? Value(SharedFrom(this)) : value);
  return *this;
}

bool qvSocket::isConnected() const {
  const auto connection = Current();
  return connection && Connected && connection->System().HasPeer();
}

std::optional<Date> qvSocket::DateStarted() const {
  const std::lock_guard lock(mutex_);
  return started_ ? std::optional(started_->date) : std::nullopt;
}

std::optional<double> qvSocket::TimeStarted() const {
  const std::lock_guard lock(mutex_);
  return started_ ? std::optional(started_->seconds) : std::nullopt;
}

UpTime qvSocket::UpTime() const {
  std::unique_lock lock(mutex_);
  const DateTime start = started_.value_or(DateTime());
  lock.unlock();
  return UpTimeSince(start);
}

}  // namespace quorvel
