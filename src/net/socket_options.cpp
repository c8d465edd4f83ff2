// A socket's options.

#include <algorithm>
#include <array>
#include <bit>

#include "quorvel/net/socket.hpp"

#include "net/connection.hpp"

namespace quorvel {
namespace {

// Every option is 32 bits wide.
using OptionBytes = std::array<char, sizeof(std::int32_t)>;

// The two halves of the 32-bit linger option, in the system's order: the switch, then the seconds.
// Together they must fill exactly four bytes, or `std::bit_cast` to and from the option's integer
// does not compile.
struct LingerWords {
  std::uint16_t on;
  std::uint16_t seconds;
};

}  // namespace

bool qvSocket::SetOption(int level, int option, std::int64_t value) {
  using Limits = std::numeric_limits<std::int32_t>;
  // Clamped before the cast, as the cast alone would keep just the low 32 bits: 5,000,000,000
  // becomes 2,147,483,647 and not 705,032,704.
  const auto narrowed =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(value, Limits::min(), Limits::max()));
  const auto connection = Acquire();
  return connection && Succeeded(connection->System().SetOption(level, option, narrowed));
}

bool qvSocket::SetOption(int level, int option, std::string_view value) {
  OptionBytes bytes{};
  // Takes up to four bytes in memory order and leaves the rest zero, so a single byte 1 gives the
  // number 1 on a little-endian machine. An empty text copies nothing and fails before the system
  // is asked.
  if (value.copy(bytes.data(), bytes.size()) == 0) return Succeeded(WSAEFAULT);
  return SetOption(level, option, std::bit_cast<std::int32_t>(bytes));
}

bool qvSocket::GetOption(int level, int option, std::int64_t& value) {
  const auto connection = Acquire();
  if (!connection) return false;
  const platform::Outcome read = connection->System().GetOption(level, option);
  // A failed read leaves the caller's variable alone, so what it held before acts as the default:
  // 0 in `Option`, 1 in `Route`.
  if (read.error == 0) value = read.value;
  return Succeeded(read.error);
}

bool qvSocket::GetOption(int level, int option, std::string& value) {
  std::int64_t number = 0;
  if (!GetOption(level, option, number)) return false;
  const auto bytes = std::bit_cast<OptionBytes>(static_cast<std::int32_t>(number));
  // The text's size on entry says how many bytes the caller wants. A text of ten characters comes
  // back with four, one of a single character with the first byte, and an empty one stays empty.
  value.assign(bytes.data(), std::min(value.size(), bytes.size()));
  return true;
}

bool qvSocket::IOControl(std::int32_t code, std::int64_t& argument) {
  const auto connection = Acquire();
  if (!connection) return false;
  const platform::Outcome answer = connection->System().Control(code, argument);
  if (answer.error == 0) {
    // The system counts just what it still holds. Bytes that the connection has already taken into
    // its own buffer are added, or `Gather` and other callers would see too few.
    argument = answer.value + (code == SocketControl::ReadCount ? connection->Buffered() : 0);
  }
  return Succeeded(answer.error);
}

// Takes the option before the level, the reverse of `GetOption`. A failed read gives 0, which the
// result alone does not tell from a real 0.
std::int64_t qvSocket::Option(int option, int level) {
  std::int64_t value = 0;
  GetOption(level, option, value);
  return value;
}

template <class T>
T qvSocket::Assign(int option, T value, int level) {
  // The outcome is dropped and the value comes back as it was asked for, even if the call failed
  // or the number was clamped. To learn what holds, read the option again.
  SetOption(level, option, static_cast<std::int64_t>(value));
  return value;
}

bool qvSocket::OOBInLine() { return Option(SocketOption::OOBInLine) != 0; }
bool qvSocket::OOBInLine(bool on) { return Assign(SocketOption::OOBInLine, on); }

bool qvSocket::Broadcast() { return Option(SocketOption::Broadcast) != 0; }
bool qvSocket::Broadcast(bool on) { return Assign(SocketOption::Broadcast, on); }

bool qvSocket::Debug() { return Option(SocketOption::Debug) != 0; }
bool qvSocket::Debug(bool on) { return Assign(SocketOption::Debug, on); }

bool qvSocket::ReuseAddr() { return Option(SocketOption::ReuseAddr) != 0; }
bool qvSocket::ReuseAddr(bool on) { return Assign(SocketOption::ReuseAddr, on); }

bool qvSocket::KeepAlive() { return Option(SocketOption::KeepAlive) != 0; }
bool qvSocket::KeepAlive(bool on) { return Assign(SocketOption::KeepAlive, on); }

std::int64_t qvSocket::RecvBufferSize() { return Option(SocketOption::RecvBufferSize); }
std::int64_t qvSocket::RecvBufferSize(std::int64_t size) {
  return Assign(SocketOption::RecvBufferSize, size);
}

std::int64_t qvSocket::SendBufferSize() { return Option(SocketOption::SendBufferSize); }
std::int64_t qvSocket::SendBufferSize(std::int64_t size) {
  return Assign(SocketOption::SendBufferSize, size);
}

Milliseconds qvSocket::RecvTimeout() { return Option(SocketOption::RecvTimeout); }
Milliseconds qvSocket::RecvTimeout(Milliseconds timeout) {
  return Assign(SocketOption::RecvTimeout, timeout);
}

Milliseconds qvSocket::SendTimeout() { return Option(SocketOption::SendTimeout); }
Milliseconds qvSocket::SendTimeout(Milliseconds timeout) {
  return Assign(SocketOption::SendTimeout, timeout);
}

bool qvSocket::TCPNoDelay() { return Option(SocketOption::TCPNoDelay, OptionLevel::TCP) != 0; }
bool qvSocket::TCPNoDelay(bool on) { return Assign(SocketOption::TCPNoDelay, on, OptionLevel::TCP); }

bool qvSocket::Route() {
  // Starts at 1, so that a failed read answers false.
  std::int64_t dontRoute = 1;
  GetOption(OptionLevel::Socket, SocketOption::DontRoute, dontRoute);
  return dontRoute == 0;
}

// The system's option is the opposite of this property, hence both negations: `Route(true)` stores
// 0 and still returns true.
bool qvSocket::Route(bool on) { return !Assign(SocketOption::DontRoute, !on); }

int qvSocket::LingerTimeout() {
  const auto linger = std::bit_cast<LingerWords>(static_cast<std::int32_t>(Option(SocketOption::Linger)));
  // -1 stands for lingering switched off. That differs from 0, which is lingering switched on with
  // no time to wait.
  return linger.on != 0 ? linger.seconds : -1;
}

int qvSocket::LingerTimeout(int seconds) {
  constexpr int longest = std::numeric_limits<std::uint16_t>::max();
  // A negative number switches lingering off. A large one is capped to fit 16 bits: 70,000 is
  // stored as 65,535, where the cast alone would leave 4,464. The caller gets its own number back
  // either way.
  const LingerWords linger = seconds < 0
                                 ? LingerWords{0, 0}
                                 : LingerWords{1, static_cast<std::uint16_t>(std::min(seconds, longest))};
  Assign(SocketOption::Linger, std::bit_cast<std::int32_t>(linger));
  return seconds;
}

// Asks the connection directly and not through `GetOption`, so the question neither changes
// `ErrorCode` nor calls `onError`.
bool qvSocket::isListening() const {
  const auto connection = Current();
  return connection &&
         connection->System().GetOption(OptionLevel::Socket, SocketOption::AcceptsConnections).value != 0;
}

std::int64_t qvSocket::MaxMessageSize() { return Option(SocketOption::MaxMessageSize); }

bool qvSocket::CatMark() {
  std::int64_t atMark = 0;
  IOControl(SocketControl::AtMark, atMark);
  return atMark != 0;
}

std::int64_t qvSocket::GetReadCount() {
  std::int64_t count = 0;
  IOControl(SocketControl::ReadCount, count);
  return count;
}

bool qvSocket::SetBlockingMode(bool blocking) {
  const auto alive = SharedFrom(this);  // `onError` may let go of the socket
  // The system's flag has the opposite sense: 1 stops calls from blocking.
  std::int64_t nonBlocking = blocking ? 0 : 1;
  IOControl(SocketControl::NonBlocking, nonBlocking);
  return BlockingMode = blocking;
}

}  // namespace quorvel
