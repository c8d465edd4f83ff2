// A socket's addresses, and how it comes by a connection.

#include "quorvel/net/socket.hpp"

#include "net/connection.hpp"
#include "platform/last_error.hpp"

namespace quorvel {

using detail::Connection;

// Reports its own failure, so callers need only return. Port 0 is accepted.
std::optional<Endpoint> qvSocket::Locate(const Address& address, int port) {
  constexpr int lastPort = 65535;
  const auto number = address.Resolve();
  if (number && port >= 0 && port <= lastPort) return Endpoint{family_, port, *number};
  // An address that does not resolve takes precedence: port 70000 gives `WSAEINVAL` only if the
  // address was found.
  Succeeded(number ? WSAEINVAL : WSAHOST_NOT_FOUND);
  return std::nullopt;
}

bool qvSocket::Bind(const Address& address, int port) {
  const auto connection = Acquire();
  const auto local = connection ? Locate(address, port) : std::nullopt;
  if (!local || !Succeeded(connection->System().Bind(*local))) return false;
  // Read back from the system, which chooses the port itself if 0 was asked for.
  GetLocalAddr();
  return true;
}

bool qvSocket::Connect(const Address& address, int port) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  const auto connection = Acquire();
  const auto remote = connection ? Locate(address, port) : std::nullopt;
  if (!remote || !Succeeded(Dial(*connection, *remote, address.HostName()))) {
    Connected = false;
    return false;
  }
  Record(remote_, remote);
  if (!LocalAddr()) GetLocalAddr();

  CallBack(SocketEvent::Connected);
  // The callback ran before this and may have closed the socket or given it another connection;
  // the call then fails with `WSAEINTR` instead of marking the wrong connection. A remote address
  // of 0 leaves `Connected` false, though the call goes on.
  if (!MarkConnected(*connection, remote->address != 0)) return Succeeded(WSAEINTR);
  const auto context = SSLContext();
  // With a context, the handshake decides the result, and it starts only after the `Connected`
  // event.
  return !context || ClientHandshake(*connection, *context, {}, nullptr);
}

// A connection that a non-blocking socket did not wait for comes about all the same, and on the same terms.
int qvSocket::Dial(Connection& connection, const Endpoint& remote, std::string_view hostName) const {
  const int error = connection.System().Connect(remote);
  // `WSAEWOULDBLOCK` is still returned, but the name and the need for TLS are recorded now,
  // because `Connect` may not get any further for this connection.
  if (error == 0 || error == WSAEWOULDBLOCK) {
    connection.HostName(hostName);
    if (SSLContext()) connection.RequireTls();
  }
  return error;
}

// False if the socket has been closed since it had `connection`.
bool qvSocket::MarkConnected(const Connection& connection, bool connected) {
  // `Close` clears the connection and `Connected` under this same mutex, so a socket that was
  // closed in the meantime cannot be marked as connected afterwards.
  const std::lock_guard lock(mutex_);
  if (connection_.get() != &connection) return false;
  Connected = connected;
  Terminated = false;
  return true;
}

bool qvSocket::Listen(int backlog) {
  const auto connection = Acquire();
  return connection && Succeeded(connection->System().Listen(backlog));
}

std::shared_ptr<qvSocket> qvSocket::Accept(ChildClass type, bool secure) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  const auto listener = Acquire();
  if (!listener) return nullptr;
  auto incoming = AcceptOn(*listener);
  if (!incoming) {
    // Not from `ErrorCode`, which a `Close` on another thread clears.
    if (platform::LastError() != WSAEWOULDBLOCK) __DISPERROR(this);
    return nullptr;
  }

  const auto context = secure ? SSLContext() : nullptr;
  // The client takes over the handle and has this socket as its parent.
  auto client = type.New(SharedFrom(this), incoming->handle.Release());
  // Held here because the callback may close the client, while the tie below needs the connection
  // to exist still.
  const auto accepted = client->Current();
  // Comes before the `Accepted` event, which hands out the client ahead of its handshake.
  if (context && accepted) accepted->RequireTls();
  Introduce(*client, incoming->peer);
  CallBack(SocketEvent::Accepted, client);

  if (context && accepted) {
    const Connection::Tie tie(*listener, *accepted);
    if (!client->SSLAccept(context)) {
      // Copied before `Destroy`, whose `Close` sets the client's `ErrorCode` to 0.
      ErrorCode = client->ErrorCode.load();
      client->Destroy();
      return nullptr;
    }
  }
  ErrorCode = 0;
  return client;
}

// Only takes the connection from the system: unlike `Accept`, it creates no socket, fires no event
// and merely notes an error.
std::optional<qvSocket::Incoming> qvSocket::AcceptIncoming() {
  if (const auto listener = Current()) return AcceptOn(*listener);
  Note(WSAENOTSOCK);
  return std::nullopt;
}

std::optional<qvSocket::Incoming> qvSocket::AcceptOn(Connection& listener) {
  Endpoint peer;
  const auto [handle, error] = listener.System().Accept(peer);
  Note(error);
  if (error != 0) return std::nullopt;
  // The `File` owns the new handle until it is released, as `Accept` does when it creates the
  // client.
  return Incoming{File::Adopt(FileHandle(static_cast<int>(handle))), peer};
}

void qvSocket::Introduce(qvSocket& client, const Endpoint& peer) const {
  const auto connection = client.Current();
  if (!connection) return;
  client.BlockingMode = BlockingMode.load();
  client.Record(client.remote_, peer);
  // A socket that is bound to one address gets connections at no other.
  const auto address = LocalAddr().value_or(0);
  const auto port = LocalPort();
  // A listener bound to address 0 can be reached at several addresses, so the system is asked
  // which one this connection uses. Otherwise the listener's own address and port are the answer,
  // without asking.
  client.Record(client.local_,
                address != 0 && port ? Endpoint{family_, *port, address} : connection->System().LocalEnd());
  client.MarkConnected(*connection, true);
}

bool qvSocket::GetLocalAddr(std::optional<std::string_view> socketAddress) {
  ErrorCode = 0;
  const auto connection = Current();
  // A given address is decoded and recorded in place of the system's answer; the socket itself is
  // not bound by it.
  if (socketAddress) return Record(local_, __SOCKADDRDECODE(*socketAddress));
  return Record(local_, connection ? connection->System().LocalEnd() : std::nullopt);
}

bool qvSocket::GetRemoteAddr(std::optional<std::string_view> socketAddress) {
  ErrorCode = 0;
  const auto connection = Current();
  if (socketAddress) return Record(remote_, __SOCKADDRDECODE(*socketAddress));
  return Record(remote_, connection ? connection->System().RemoteEnd() : std::nullopt);
}

// True if there is an endpoint.
bool qvSocket::Record(Place& place, const std::optional<Endpoint>& endpoint) {
  // Locks the mutex of the socket it is called on, so `place` must belong to that same socket,
  // which is why `Introduce` calls it on the client. Without an endpoint, both address and port
  // are cleared.
  const std::lock_guard lock(mutex_);
  place = endpoint ? Place{endpoint->address, endpoint->port} : Place();
  return endpoint.has_value();
}

std::optional<AddressNumber> qvSocket::LocalAddr() const {
  const std::lock_guard lock(mutex_);
  return local_.address;
}

// Changes only what is recorded, not the address that the system's socket is bound to.
void qvSocket::LocalAddr(std::optional<AddressNumber> address) {
  const std::lock_guard lock(mutex_);
  local_.address = address;
}

std::optional<int> qvSocket::LocalPort() const {
  const std::lock_guard lock(mutex_);
  return local_.port;
}

void qvSocket::LocalPort(std::optional<int> port) {
  const std::lock_guard lock(mutex_);
  local_.port = port;
}

std::optional<AddressNumber> qvSocket::RemoteAddr() const {
  const std::lock_guard lock(mutex_);
  return remote_.address;
}

std::optional<int> qvSocket::RemotePort() const {
  const std::lock_guard lock(mutex_);
  return remote_.port;
}

std::optional<std::string> qvSocket::RemoteName() const {
  // `RemoteAddr` has freed the mutex again when the lookup starts, so a slow one holds up no other
  // user of the socket. The name is looked up anew at each call.
  const auto address = RemoteAddr();
  auto host = address ? GetHostByAddr(*address) : std::nullopt;
  return host ? std::optional(std::move(host->name)) : std::nullopt;
}

}  // namespace quorvel
