#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "platform/socket.hpp"

namespace quorvel::platform {
namespace {

// What a buffer size reads as until it is set: 40 Ethernet segments. With a larger one, two new sockets
// would cut a file at different places, and a codec would garble it.
constexpr std::int32_t nominalBufferSize = 58400;
// A stream's buffer of this size or more is left to the system, which fits it to the connection. A fixed one
// would cap the throughput, and stall where a segment is as large as the buffer, as on the loopback device.
constexpr std::int32_t smallestTunedBuffer = 32768;
constexpr std::int32_t largestDatagram = 65507;

// An option that means the same to the system.
struct PlainOption {
  int level;
  int option;
  int systemLevel;
  int systemOption;
};

constexpr std::array plainOptions{
    PlainOption{OptionLevel::Socket, SocketOption::AcceptsConnections, SOL_SOCKET, SO_ACCEPTCONN},
    PlainOption{OptionLevel::Socket, SocketOption::KeepAlive, SOL_SOCKET, SO_KEEPALIVE},
    PlainOption{OptionLevel::Socket, SocketOption::DontRoute, SOL_SOCKET, SO_DONTROUTE},
    PlainOption{OptionLevel::Socket, SocketOption::Broadcast, SOL_SOCKET, SO_BROADCAST},
    PlainOption{OptionLevel::Socket, SocketOption::OOBInLine, SOL_SOCKET, SO_OOBINLINE},
    PlainOption{OptionLevel::Socket, SocketOption::PendingError, SOL_SOCKET, SO_ERROR},
    PlainOption{OptionLevel::Socket, SocketOption::Type, SOL_SOCKET, SO_TYPE},
    PlainOption{OptionLevel::TCP, SocketOption::TCPNoDelay, IPPROTO_TCP, TCP_NODELAY},
};

const PlainOption* FindPlainOption(int level, int option) {
  for (const PlainOption& plain : plainOptions) {
    if (plain.level == level && plain.option == option) return &plain;
  }
  return nullptr;
}

template <class T>
int Set(int descriptor, int level, int option, const T& value) {
  return setsockopt(descriptor, level, option, &value, sizeof value) == 0 ? 0 : SocketError(errno);
}

int SetTimeout(int descriptor, int option, std::int32_t milliseconds) {
  if (milliseconds < 0) return WSAEINVAL;
  return Set(descriptor, SOL_SOCKET, option, timeval{milliseconds / 1000, milliseconds % 1000 * 1000L});
}

// The system delivers what was sent after a close in any case, and lingering would only make the close
// block. So it is told of nothing but the wish for a reset.
int SetLinger(int descriptor, bool reset) {
  return Set(descriptor, SOL_SOCKET, SO_LINGER, linger{reset ? 1 : 0, 0});
}

}  // namespace

std::optional<Socket::Kept> Socket::KeptAs(int level, int option) {
  if (level != OptionLevel::Socket) return std::nullopt;
  switch (option) {
    case SocketOption::RecvTimeout: return RecvTime;
    case SocketOption::SendTimeout: return SendTime;
    case SocketOption::RecvBufferSize: return RecvBuffer;
    case SocketOption::SendBufferSize: return SendBuffer;
    case SocketOption::Linger: return Linger;
    case SocketOption::ReuseAddr: return Reuse;
    case SocketOption::Debug: return Debug;
    default: return std::nullopt;
  }
}

int Socket::SetOption(int level, int option, std::int32_t value) {
  if (const auto setting = KeptAs(level, option)) return Apply(*setting, value);
  const PlainOption* plain = FindPlainOption(level, option);
  return plain ? Set(descriptor_, plain->systemLevel, plain->systemOption, value) : WSAENOPROTOOPT;
}

Outcome Socket::GetOption(int level, int option) const {
  if (const auto setting = KeptAs(level, option)) {
    const std::int32_t value = kept_[*setting];
    return {value < 0 && (*setting == RecvBuffer || *setting == SendBuffer) ? nominalBufferSize : value};
  }
  if (level == OptionLevel::Socket && option == SocketOption::MaxMessageSize) {
    return {isStream() ? std::numeric_limits<std::int32_t>::max() : largestDatagram};
  }
  const PlainOption* plain = FindPlainOption(level, option);
  if (!plain) return {0, WSAENOPROTOOPT};

  int value = 0;
  socklen_t length = sizeof value;
  if (getsockopt(descriptor_, plain->systemLevel, plain->systemOption, &value, &length) != 0) {
    return {0, SocketError(errno)};
  }
  return {option == SocketOption::PendingError ? SocketError(value) : value};
}

Outcome Socket::Control(std::int32_t code, std::int64_t argument) {
  switch (code) {
    case SocketControl::NonBlocking: return {argument, Apply(NonBlocking, argument != 0 ? 1 : 0)};
    case SocketControl::ReadCount: {
      int count = 0;
      if (!listening_ && ioctl(descriptor_, FIONREAD, &count) != 0) return {0, SocketError(errno)};
      return {count};
    }
    case SocketControl::AtMark: {
      pollfd urgent{descriptor_, POLLPRI, 0};
      if (poll(&urgent, 1, 0) < 0) return {0, SocketError(errno)};
      return {(urgent.revents & POLLPRI) == 0 ? 1 : 0};
    }
    default: return {0, WSAEINVAL};
  }
}

int Socket::Apply(Kept setting, std::int32_t value) {
  int error = 0;
  switch (setting) {
    case NonBlocking: error = SetNonBlocking(value != 0); break;
    case RecvTime: error = SetTimeout(descriptor_, SO_RCVTIMEO, value); break;
    case SendTime: error = SetTimeout(descriptor_, SO_SNDTIMEO, value); break;
    case RecvBuffer: error = SetBufferSize(SO_RCVBUF, value, kept_[setting]); break;
    case SendBuffer: error = SetBufferSize(SO_SNDBUF, value, kept_[setting]); break;
    case Linger: error = SetLinger(descriptor_, AsksForReset(value)); break;
    case Reuse: error = AllowReuse(value != 0 || listening_); break;
    default: break;  // debugging takes a privilege, and the system no longer does anything with it
  }
  if (error != 0) return error;
  kept_[setting] = value;
  if (listening_ && (setting == RecvTime || setting == SendTime)) timeoutsChangedLate_ = true;
  return 0;
}

int Socket::SetBufferSize(int systemOption, std::int32_t size, std::int32_t previous) const {
  if (size < 0) return WSAEINVAL;
  const bool wasFixed = previous >= 0 && previous < smallestTunedBuffer;
  if (!isStream() || size < smallestTunedBuffer || wasFixed)
    return Set(descriptor_, SOL_SOCKET, systemOption, size);
  // The buffer goes on adapting to what is in flight, but megabytes that merely queue in it slow a transfer.
  return systemOption == SO_SNDBUF ? Set(descriptor_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, size) : 0;
}

int Socket::SetNonBlocking(bool on) const {
  int value = on ? 1 : 0;
  return ioctl(descriptor_, FIONBIO, &value) == 0 ? 0 : SocketError(errno);
}

int Socket::AllowReuse(bool on) const { return Set(descriptor_, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }

// The system copies a listener's options when a connection arrives, which can be before they were set.
void Socket::PassTimeoutsTo(int descriptor) const {
  SetTimeout(descriptor, SO_RCVTIMEO, RecvTimeout());
  SetTimeout(descriptor, SO_SNDTIMEO, SendTimeout());
}

}  // namespace quorvel::platform
