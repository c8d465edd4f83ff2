#include "platform/socket.hpp"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace quorvel::platform {
namespace {

// An `Endpoint` in the system's form.
class SystemAddress {
 public:
  SystemAddress() = default;
  explicit SystemAddress(const Endpoint& endpoint) {
    address_.sin_family = AF_INET;
    address_.sin_port = htons(static_cast<std::uint16_t>(endpoint.port));
    address_.sin_addr.s_addr = endpoint.address;
  }

  sockaddr* Get() { return reinterpret_cast<sockaddr*>(&address_); }
  Endpoint AsEndpoint() const {
    return {AddressFamily::IPv4, ntohs(address_.sin_port), address_.sin_addr.s_addr};
  }

  socklen_t length = sizeof(sockaddr_in);

 private:
  sockaddr_in address_{};
};

int Checked(int result) { return result == 0 ? 0 : SocketError(errno); }

std::optional<Endpoint> QueryEnd(int descriptor, int (*query)(int, sockaddr*, socklen_t*)) {
  SystemAddress address;
  if (query(descriptor, address.Get(), &address.length) != 0) return std::nullopt;
  return address.AsEndpoint();
}

// Resets a connection, or dissolves the association of a datagram socket.
int DropPeer(int descriptor) {
  const sockaddr nobody{AF_UNSPEC, {}};
  return Checked(connect(descriptor, &nobody, sizeof nobody));
}

int SystemFlags(int flags) {
  return (flags & SocketFlag::OutOfBand ? MSG_OOB : 0) | (flags & SocketFlag::Peek ? MSG_PEEK : 0) |
         (flags & SocketFlag::DontRoute ? MSG_DONTROUTE : 0) |
         (flags & SocketFlag::WaitAll ? MSG_WAITALL : 0);
}

}  // namespace

// Counts a thread as inside a call that can wait. The call then looks at `interrupted_`, and `Interrupt`
// looks at the count after setting that: one of the two sees the other.
class Socket::Call {
 public:
  explicit Call(Socket& socket) : calls_(socket.calls_) { ++calls_; }
  ~Call() { --calls_; }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  std::atomic<int>& calls_;
};

Outcome Socket::Open(int family, int type, int protocol) {
  if (family != AddressFamily::IPv4) return {-1, WSAEAFNOSUPPORT};
  if (type < SOCK_STREAM || type > SOCK_SEQPACKET) return {-1, WSAESOCKTNOSUPPORT};
  const int descriptor = socket(AF_INET, type | SOCK_CLOEXEC, protocol);
  return {descriptor, descriptor < 0 ? SocketError(errno) : 0};
}

Socket::Socket(int descriptor, int type) : descriptor_(descriptor), type_(type) {
  kept_[RecvBuffer] = kept_[SendBuffer] = -1;
}

Socket::Socket(int descriptor, int type, const Socket* listener) : Socket(descriptor, type) {
  connected_ = true;
  if (!listener) return;
  for (int setting = 0; setting < KeptCount; ++setting) kept_[setting] = listener->kept_[setting].load();
}

Socket::~Socket() { close(descriptor_); }

int Socket::Bind(const Endpoint& local) {
  SystemAddress address(local);
  const int error = Checked(bind(descriptor_, address.Get(), address.length));
  if (error != WSAEADDRINUSE || !isStream() || kept_[Reuse]) return error;

  // Connections of an earlier listener may still hold the port. Reuse is allowed for this call alone, so that
  // the port is refused to others even before this socket listens.
  AllowReuse(true);
  const int second = Checked(bind(descriptor_, address.Get(), address.length));
  AllowReuse(false);
  return second;
}

int Socket::Connect(const Endpoint& remote) {
  if (remote.address == INADDR_ANY) return isStream() ? WSAEADDRNOTAVAIL : Dissociate();
  if (isStream() && !kept_[NonBlocking]) return ConnectStream(remote);

  SystemAddress address(remote);
  const int error = Checked(connect(descriptor_, address.Get(), address.length));
  if (error == 0 || error == WSAEWOULDBLOCK) connected_ = true;
  return error;
}

// A blocking connect would miss an `Interrupt` that comes just before it, so the wait is a step of its own.
int Socket::ConnectStream(const Endpoint& remote) {
  const Call call(*this);
  if (interrupted_) return WSAEINTR;
  SystemAddress address(remote);
  const auto attempt = [&] { return Checked(connect(descriptor_, address.Get(), address.length)); };

  SetNonBlocking(true);
  int error = attempt();
  if (error == WSAEWOULDBLOCK) {
    error = AwaitRoom(Deadline(SendTimeout()));
    if (error == 0) {
      error = attempt();  // gives the result, and leaves a socket that failed fit for another try
    } else {
      Dissociate();
    }
  }
  SetNonBlocking(false);
  if (error == 0) connected_ = true;
  return error;
}

int Socket::Dissociate() {
  const auto before = LocalEnd();
  const int error = DropPeer(descriptor_);
  connected_ = false;
  // With the peer, the system drops a port that it chose itself.
  const auto after = LocalEnd();
  if (before && after && after->port != before->port) Bind({after->family, before->port, after->address});
  return error;
}

int Socket::Listen(int backlog) {
  // The system would bind the socket itself, to every interface.
  if (const auto local = LocalEnd(); isStream() && local && local->port == 0) return WSAEINVAL;
  // The connections inherit this, and so will not keep the next listener from the port.
  if (isStream()) AllowReuse(true);
  const int error = Checked(listen(descriptor_, backlog));
  if (error == 0) listening_ = true;
  return error;
}

Outcome Socket::Accept(Endpoint& peer) {
  const Call call(*this);
  while (!interrupted_) {
    const bool blocking = !kept_[NonBlocking];
    SystemAddress address;
    const int accepted =
        accept4(descriptor_, address.Get(), &address.length, SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK));
    if (accepted >= 0) {
      if (timeoutsChangedLate_) PassTimeoutsTo(accepted);
      peer = address.AsEndpoint();
      return {accepted};
    }
    // The receive time-out is meant for the connections, but also ends the system's accept.
    const bool again = errno == EINTR || errno == ECONNABORTED || (errno == EAGAIN && blocking);
    if (!again && !interrupted_) return {-1, SocketError(errno)};
  }
  return {-1, WSAEINTR};
}

std::optional<Endpoint> Socket::LocalEnd() const { return QueryEnd(descriptor_, getsockname); }
std::optional<Endpoint> Socket::RemoteEnd() const { return QueryEnd(descriptor_, getpeername); }

bool Socket::HasPeer() {
  char byte = 0;
  return recv(descriptor_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 || errno == EAGAIN ||
         TransferError(errno) != WSAENOTCONN;
}

Outcome Socket::Receive(std::span<char> buffer, int flags, Endpoint* sender) {
  const Call call(*this);
  const int systemFlags = SystemFlags(flags) | (isStream() ? 0 : MSG_TRUNC);
  const auto size = static_cast<ssize_t>(buffer.size());
  while (!interrupted_ && !receiveShut_) {
    SystemAddress from;
    const ssize_t count =
        recvfrom(descriptor_, buffer.data(), buffer.size(), systemFlags, from.Get(), &from.length);
    if (count < 0) {
      if (errno != EINTR) return {-1, TransferError(errno)};
      // Repeating the call would start its time-out anew at each signal.
      if (const int error = AwaitInput(Deadline(RecvTimeout()))) return {-1, error};
      continue;
    }
    if (count == 0 && (interrupted_ || receiveShut_)) break;
    if (count == 0 && lostBy_ != 0) return {-1, lostBy_};
    if (sender) *sender = from.AsEndpoint();
    return count > size ? Outcome{size, WSAEMSGSIZE} : Outcome{count};
  }
  return {-1, interrupted_ ? WSAEINTR : WSAESHUTDOWN};
}

Outcome Socket::SendOnce(std::string_view data, int systemFlags, const Endpoint* destination) {
  const Call call(*this);
  SystemAddress to(destination ? *destination : Endpoint());
  while (!interrupted_) {
    const ssize_t count = sendto(descriptor_, data.data(), data.size(), systemFlags | MSG_NOSIGNAL,
                                 destination ? to.Get() : nullptr, destination ? to.length : 0);
    if (count >= 0) return {count};
    if (errno == EAGAIN && (systemFlags & MSG_DONTWAIT)) return {-1, WSAEWOULDBLOCK};
    if (errno != EINTR) return {-1, TransferError(errno)};
    if (const int error = AwaitRoom(Deadline(SendTimeout()))) return {-1, error};
  }
  return {-1, WSAEINTR};
}

Outcome Socket::Send(std::string_view data, int flags, const Endpoint* destination) {
  if (destination && destination->address == INADDR_ANY) return {-1, WSAEADDRNOTAVAIL};
  if (destination || kept_[NonBlocking]) return SendOnce(data, SystemFlags(flags), destination);
  const int error = SendAll(data, flags);
  return {error == 0 ? std::ssize(data) : -1, error};
}

// The time-out counts from the last byte that moved: the system's own would start anew with each call, and
// end one that still moves bytes.
int Socket::SendAll(std::string_view data, int flags, const Deadline* limit,
                    const std::atomic<bool>* cancel) {
  const int systemFlags = SystemFlags(flags) | MSG_DONTWAIT;
  const std::int64_t renewal = limit ? 0 : SendTimeout();
  Deadline deadline = limit ? *limit : Deadline(renewal);
  for (;;) {
    const Outcome sent = SendOnce(data, systemFlags, nullptr);
    if (sent.error == WSAEWOULDBLOCK) {
      if (const int error = AwaitRoom(deadline, cancel, renewal)) return error;
    } else if (sent.error != 0 || sent.value == std::ssize(data)) {
      return sent.error;
    } else {
      data.remove_prefix(sent.value);
      if (renewal > 0) deadline = Deadline(renewal);
    }
  }
}

int Socket::TransferError(int systemError) {
  if (interrupted_) return WSAEINTR;
  switch (systemError) {
    case EAGAIN: return kept_[NonBlocking] ? WSAEWOULDBLOCK : WSAETIMEDOUT;
    case EPIPE:
      if (sendShut_) return WSAESHUTDOWN;
      return connected_ ? WSAECONNRESET : WSAENOTCONN;
    case ECONNREFUSED: return isStream() ? WSAECONNREFUSED : WSAECONNRESET;
    case ECONNRESET:
    case ETIMEDOUT: return lostBy_ = SocketError(systemError);
    default: return SocketError(systemError);
  }
}

int Socket::Discard() {
  // With MSG_TRUNC a stream drops the bytes without copying them. A sanitizer counts them as written all
  // the same, so the buffer must be real.
  std::array<char, 65536> unused;
  const ssize_t count = recv(descriptor_, unused.data(), unused.size(), MSG_TRUNC | MSG_DONTWAIT);
  if (count == 0) return interrupted_ ? WSAEINTR : lostBy_.load();
  return count > 0 || errno == EAGAIN ? WSAEWOULDBLOCK : TransferError(errno);
}

int Socket::AwaitInput(const Deadline& deadline) { return Await(POLLIN, deadline); }
int Socket::AwaitRoom(const Deadline& deadline) { return Await(POLLOUT, deadline); }

int Socket::AwaitRoom() {
  Deadline idle(SendTimeout());
  return AwaitRoom(idle, nullptr, SendTimeout());
}

// Waits in steps, so that the flag is seen soon after another thread sets it, and so that each step in which
// the peer acknowledged some of the queue renews the deadline by `renewal`. Linux tells of room only once a
// large share of the send buffer has drained, which may take a slow but steady reader longer than that.
int Socket::AwaitRoom(Deadline& deadline, const std::atomic<bool>* cancel, std::int64_t renewal) {
  const bool watchesPeer = renewal > 0 && isStream();
  if (!cancel && !watchesPeer) return Await(POLLOUT, deadline);
  std::int64_t queued = watchesPeer ? Unacknowledged() : -1;
  for (;;) {
    if (cancel && *cancel) return WSAEINTR;
    const int left = deadline.Remaining();
    if (left == 0) return WSAETIMEDOUT;
    const int error =
        Await(POLLOUT, Deadline(left < 0 ? cancelCheck : std::min<std::int64_t>(left, cancelCheck)));
    if (error != WSAETIMEDOUT) return error;
    if (!watchesPeer) continue;
    const std::int64_t now = Unacknowledged();
    if (now >= 0 && now < queued) deadline = Deadline(renewal);
    queued = now;
  }
}

std::int64_t Socket::Unacknowledged() const {
  int count = 0;
  return ioctl(descriptor_, SIOCOUTQ, &count) == 0 ? count : -1;
}

int Socket::Await(short events, const Deadline& deadline) {
  const Call call(*this);
  while (!interrupted_) {
    pollfd watched{descriptor_, events, 0};
    const int ready = poll(&watched, 1, deadline.Remaining());
    if (ready == 0) return WSAETIMEDOUT;
    if (ready < 0 && errno != EINTR) return SocketError(errno);
    if (ready > 0 && !interrupted_) return 0;
  }
  return WSAEINTR;
}

int Socket::ShutDown(int how) {
  static_assert(+SocketDirection::Receive == SHUT_RD && +SocketDirection::Send == SHUT_WR &&
                +SocketDirection::Both == SHUT_RDWR);
  if (how < SocketDirection::Receive || how > SocketDirection::Both) return WSAEINVAL;
  if (how != SocketDirection::Send) receiveShut_ = true;
  if (how != SocketDirection::Receive) sendShut_ = true;
  const int error = Checked(shutdown(descriptor_, how));
  // A connection that has run to its end is as shut down as it can be.
  return error == WSAENOTCONN && connected_ ? 0 : error;
}

void Socket::StopReceiving() const { shutdown(descriptor_, SHUT_RD); }

void Socket::Interrupt() {
  interrupted_ = true;
  // This wakes the callers of a socket without a connection too, although it reports a failure for that.
  if (isBusy()) shutdown(descriptor_, SHUT_RDWR);
}

void Socket::Abandon() {
  interrupted_ = true;
  // The way in which `Interrupt` wakes the callers would tell the peer of an orderly end first.
  if (isBusy() && isStream() && AsksForReset(kept_[Linger])) DropPeer(descriptor_);
  Interrupt();
}

}  // namespace quorvel::platform
