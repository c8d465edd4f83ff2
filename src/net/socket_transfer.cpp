// Receiving and sending.

#include <algorithm>
#include <chrono>

#include "quorvel/net/socket.hpp"

#include "net/connection.hpp"
#include "net/recv_some.hpp"

namespace quorvel {
namespace {

using detail::Transfer;

// A pause is counted in hundredths of a second and a wait in milliseconds, so the 2 here and the
// 20 of `gatherStep` are the same time. Change them together.
constexpr Hundredths gatherPause = 2;
constexpr Milliseconds gatherStep = 10 * gatherPause;
// How long a non-blocking receive that found nothing lingers, so that a caller's loop does not spin.
constexpr Milliseconds idlePause = 100;

// The connection stands, and has no data for now.
bool IsIdle(const Transfer& got) {
  return got.error == WSAEWOULDBLOCK || got.isTls(SSLStatus::WantRead) || got.isTls(WSAETIMEDOUT);
}

// The receive ran to its end, with data or without.
bool IsComplete(const Transfer& got) { return got.error == 0 || got.error == WSAEMSGSIZE; }

// Gives three answers: an empty view if nothing has come yet, null for a failure or the end, and
// otherwise the bytes. A count of 0 means null unless the buffer had no room to begin with. The
// view points into `buffer`, so it lives no longer than that.
std::optional<std::string_view> ResultOf(const Transfer& got, std::span<const char> buffer) {
  if (IsIdle(got)) return std::string_view(buffer.data(), 0);
  if (!IsComplete(got) || (got.count == 0 && !buffer.empty())) return std::nullopt;
  return std::string_view(buffer.data(), got.count);
}

}  // namespace

// Lets data pile up before a receive by looking at the read count every 20 ms. It stops when
// `count` bytes are there, when nothing was added since the last look, or when `wait` is used up.
// A wait of 200 allows ten looks, and one below 20 allows none. As `before` starts at 0, an empty
// socket returns at the first look and leaves the waiting to the receive itself.
void qvSocket::Gather(std::size_t count, Milliseconds wait) {
  std::int64_t before = 0;
  for (Milliseconds waited = gatherStep; waited <= wait; waited += gatherStep) {
    const std::int64_t waiting = GetReadCount();
    if (waiting == before || static_cast<std::size_t>(waiting) >= count) return;
    before = waiting;
    Sleep(gatherPause);
  }
}

// One receive, with all that it does to the socket's state.
Transfer qvSocket::ReceiveOnce(std::span<char> buffer, int flags, Milliseconds wait,
                               const std::atomic<bool>* cancel) {
  // Reset before anything can fail, so that an early return does not leave the results of the
  // previous receive behind.
  endOfStream_ = false;
  bytesReceived_ = -1;
  const auto connection = Acquire();
  if (!connection) return {-1, WSAENOTSOCK};
  const bool isStream = type_ == SocketType::Stream;
  // A datagram socket that is not connected may hear from anyone, so it alone asks for the
  // sender's address and records it as the remote one.
  const bool hasPeer = isStream || Connected;
  if (hasPeer) Gather(buffer.size(), wait);

  Endpoint sender;
  Transfer got = connection->Receive(buffer, flags, cancel, hasPeer ? nullptr : &sender);
  RecvTime = Seconds();
  bytesReceived_ = got.count;
  // Zero bytes end a stream only if there was room for some. In a datagram socket they are an
  // empty message, and with an empty buffer they say nothing.
  endOfStream_ =
      got.error == SSLStatus::Closed || (isStream && !buffer.empty() && got.count == 0 && got.error == 0);
  // A cancelled receive counts as complete from here on. This has to follow the test for the end
  // of the stream, which would otherwise see 0 bytes without an error and take the cancellation
  // for the end.
  if (got.error == WSAECANCELLED) got.error = 0;

  if (IsComplete(got)) {
    Note(got.error);
    if (!hasPeer) Record(remote_, sender);
    // Peeked bytes stay in the queue and are received again later, so they are not counted yet.
    if ((flags & SocketFlag::Peek) == 0) recvCount_ += got.count;
  } else if (IsIdle(got) || got.error == SSLStatus::Closed) {
    // Having no data, or a TLS peer that closed, is no failure: the number is kept, but `onError`
    // is not called.
    Note(got.error);
    if (got.error == WSAEWOULDBLOCK) connection->AwaitInput(platform::Deadline(idlePause));
  } else {
    Report(got);
  }
  return got;
}

std::optional<std::string_view> qvSocket::Recv(std::span<char> buffer, int flags, Milliseconds wait) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  const Transfer got = ReceiveOnce(buffer, flags, wait, &Terminated);
  const auto data = ResultOf(got, buffer);
  if (!IsComplete(got)) return data;
  CallBack(SocketEvent::Received);
  if (!data || !isEncoded || !Decode) return data;
  // Kept in a member because the returned view points to it. The next receive that decodes
  // replaces the text, so a caller who needs it longer must copy it.
  decoded_ = Decode(*data);
  return decoded_;
}

std::optional<std::string_view> qvSocket::RecvRaw(std::span<char> buffer, Milliseconds wait) {
  // Goes past the codec, the `Received` callback and `Terminated`, but still updates the socket's
  // counters and error state through `ReceiveOnce`.
  return ResultOf(ReceiveOnce(buffer, 0, wait, nullptr), buffer);
}

std::optional<std::string> qvSocket::Recv(std::size_t count, int flags, Milliseconds wait) {
  std::string buffer(count, ' ');
  const auto data = Recv(std::span(buffer), flags, wait);
  if (!data) return std::nullopt;
  // The view need not lie in `buffer`: decoded text lies elsewhere and can be longer than `count`,
  // so it is copied. Otherwise the buffer is just cut to what arrived.
  if (data->data() != buffer.data()) return std::string(*data);
  buffer.resize(data->size());
  return buffer;
}

std::optional<std::string_view> detail::RecvSome(qvSocket& socket, std::span<char> buffer,
                                                 Milliseconds wait) {
  using Clock =
      std::chrono::steady_clock;  // the real time of the system's waits, as for every socket time-out
  const Clock::time_point start = Clock::now();
  std::optional<Milliseconds> timeout;
  for (;;) {
    const auto data = socket.Recv(buffer, 0, wait);
    // Copied at once, because `RecvTimeout` and `AwaitInput` below write `ErrorCode` themselves.
    const ErrorNumber error = socket.ErrorCode;
    if (!data || !data->empty() || (error != WSAEWOULDBLOCK && error != SSLStatus::WantRead)) return data;
    if (!timeout) timeout = socket.RecvTimeout();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (*timeout > 0 && waited >= *timeout) {
      // Over TLS a time-out gives an empty result with the number in `ErrorCode`, and `onError` is
      // not called. A plain socket reports it and returns null.
      if (error == SSLStatus::WantRead) {
        socket.ErrorCode = WSAETIMEDOUT;
        return data;
      }
      __DISPERROR(&socket, WSAETIMEDOUT);
      return std::nullopt;
    }
    // Waits for the rest of the time-out, but 100 ms at most: with a time-out of 250 and 200
    // already spent, 50 remain. A time-out of 0 or less sets no limit, so the loop goes on in
    // steps of 100.
    socket.AwaitInput(*timeout > 0 ? std::min(*timeout - waited, idlePause) : idlePause);
  }
}

std::optional<std::string> qvSocket::RecvLine(std::string_view terminator, std::size_t maxLength) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  std::string line;
  char byte = 0;
  while (line.size() < maxLength) {
    // Read byte by byte, so that nothing after the terminator is taken from the socket and lost to
    // the next receive.
    const auto data = detail::RecvSome(*this, {&byte, 1});
    if (!data) return std::nullopt;
    if (data->empty()) break;  // timed out
    line += *data;
    // Compared with the end of the whole line, as a longer terminator arrives in single bytes:
    // "ab" with CR and LF ends at the fourth. It stays in the result, while a line cut off by
    // `maxLength` or a time-out comes back without it.
    if (line.ends_with(terminator)) break;
  }
  bytesReceived_ = std::ssize(line);
  return line;
}

bool qvSocket::AwaitInput(Milliseconds wait) {
  const auto connection = Current();
  // A socket without a connection counts as ready, so the caller goes on at once and does not sit
  // out the wait.
  const bool ready = !connection || connection->AwaitInput(platform::Deadline(wait));
  Note(ready ? 0 : WSAETIMEDOUT);
  return ready;
}

std::int64_t qvSocket::Send(std::string_view data, int flags) {
  if (type_ == SocketType::Stream || Connected) return Transmit(data, flags, nullptr);
  return Send(data, flags, {}, 0);
}

std::int64_t qvSocket::Send() { return Send(std::string_view(), 0); }

std::int64_t qvSocket::Send(std::string_view data, int flags, const Address& address, int port) {
  const auto alive = SharedFrom(this);  // `onError` may let go of the socket
  // The two overloads call each other, and their conditions keep them from going in circles: the
  // short one comes here only for an unconnected datagram socket, which this test never sends
  // back.
  if (type_ == SocketType::Stream || (Connected && address.isNil() && port == 0)) return Send(data, flags);
  const auto destination = Locate(address.isNil() ? broadcastAddress : address, port);
  if (!destination) return bytesSent_ = -1;
  return Transmit(data, flags, &*destination);
}

std::int64_t qvSocket::Transmit(std::string_view data, int flags, const Endpoint* destination) {
  const auto alive = SharedFrom(this);  // a callback may let go of the socket
  const auto connection = Acquire();
  if (!connection) return bytesSent_ = -1;
  // The caller could not send the rest of an encoded text, so that goes out whole.
  const bool encodes = isEncoded && Encode;
  const std::string encoded = encodes ? Encode(data) : std::string();
  const std::int64_t count =
      CountSent(connection->Send(encodes ? encoded : data, flags, encodes, &Terminated, destination));
  if (count < 0) return count;

  if (destination && !RemoteAddr()) Record(remote_, *destination);
  // The system binds an unbound datagram socket at its first send, so its local address can be
  // asked for only now.
  if (destination && !LocalAddr()) GetLocalAddr();
  CallBack(SocketEvent::Sent);
  return count;
}

std::int64_t qvSocket::SendRaw(std::string_view data) {
  const auto connection = Acquire();
  if (!connection) return bytesSent_ = -1;
  const std::int64_t count = CountSent(connection->Send(data, 0, true, nullptr));
  // All or nothing: a short send is turned into -1, although `CountSent` has already added the
  // part that went out to `sendCount_`.
  return count == std::ssize(data) ? count : bytesSent_ = -1;
}

std::int64_t qvSocket::CountSent(const Transfer& sent) {
  bytesSent_ = sent.count;
  if (sent.count >= 0) {
    ErrorCode = 0;
    // Over TLS, a time-out or a closed session is only noted. The other failures go through
    // `Report` and can reach `onError`.
    sendCount_ += sent.count;
  } else if (sent.isTls(WSAETIMEDOUT) || sent.isTls(SSLStatus::Closed)) {
    Note(sent.error);
  } else {
    Report(sent);
  }
  return sent.count;
}

bool qvSocket::SendError(const Value& /*error*/, int /*status*/) { return false; }

}  // namespace quorvel
