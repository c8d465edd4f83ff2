#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quorvel/platform/socket_errors.hpp"
#include "quorvel/platform/socket_types.hpp"

#include "platform/deadline.hpp"

namespace quorvel::platform {

/// WinSock's number for an `errno`.
int SocketError(int systemError);

/// A count or a descriptor, and a WinSock error or 0.
struct Outcome {
  std::int64_t value = 0;
  int error = 0;
};

/// Owns a socket descriptor and gives it WinSock's behaviour. An `int` result is an error or 0. No call
/// raises a signal or ends early for one. Thread-safe.
class Socket {
 public:
  /// How often a wait looks at a caller's cancel flag, and a wait for room at what the peer has taken, in
  /// milliseconds.
  static constexpr std::int64_t cancelCheck = 100;

  /// A new descriptor.
  static Outcome Open(int family, int type, int protocol);

  /// Takes over a descriptor from `Open`.
  Socket(int descriptor, int type);
  /// Takes over a descriptor from `Accept`. `listener` is null if it has been closed since.
  Socket(int descriptor, int type, const Socket* listener);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int Descriptor() const { return descriptor_; }

  int Bind(const Endpoint& local);
  /// Address 0 dissolves the association of a datagram socket.
  int Connect(const Endpoint& remote);
  /// `WSAEINVAL` unless the socket is bound.
  int Listen(int backlog);
  Outcome Accept(Endpoint& peer);
  std::optional<Endpoint> LocalEnd() const;
  std::optional<Endpoint> RemoteEnd() const;
  /// False only if the socket has never had a peer.
  bool HasPeer();

  /// A datagram that does not fit fills the buffer and gives `WSAEMSGSIZE`.
  Outcome Receive(std::span<char> buffer, int flags = 0, Endpoint* sender = nullptr);
  /// Sends all, or on a non-blocking socket what fits.
  Outcome Send(std::string_view data, int flags = 0, const Endpoint* destination = nullptr);
  /// Sends all in either mode, waiting for room until `limit`, or else until the send time-out has passed
  /// without the peer acknowledging a byte: a peer that keeps reading is not cut however long the whole
  /// takes, and one that takes nothing is given that time once, and `cancelCheck` more at most. With
  /// `cancel`, a wait ends with `WSAEINTR` within `cancelCheck` of the flag being set.
  int SendAll(std::string_view data, int flags = 0, const Deadline* limit = nullptr,
              const std::atomic<bool>* cancel = nullptr);
  /// Throws away up to 64 KiB of waiting input. `WSAEWOULDBLOCK` unless the connection has ended.
  int Discard();
  int AwaitInput(const Deadline& deadline);
  int AwaitRoom(const Deadline& deadline);
  /// Waits for room until the send time-out has passed without the peer acknowledging a byte, as `SendAll`
  /// does.
  int AwaitRoom();

  int ShutDown(int how);
  /// Receives that would block give the end of the stream from now on.
  void StopReceiving() const;
  /// Ends every call that waits, now or later, with `WSAEINTR`.
  void Interrupt();
  /// `Interrupt` for a socket that is being closed: a linger time of 0 still resets the connection.
  void Abandon();
  bool isInterrupted() const { return interrupted_; }
  /// True while a thread is in a call that can wait.
  bool isBusy() const { return calls_ > 0; }

  int SetOption(int level, int option, std::int32_t value);
  Outcome GetOption(int level, int option) const;
  Outcome Control(std::int32_t code, std::int64_t argument);
  std::int32_t RecvTimeout() const { return kept_[RecvTime]; }
  std::int32_t SendTimeout() const { return kept_[SendTime]; }

 private:
  class Call;

  /// Settings that the system would not give back as they were set, or not without a call. An accepted socket
  /// has those of its listener.
  enum Kept { NonBlocking, RecvTime, SendTime, RecvBuffer, SendBuffer, Linger, Reuse, Debug, KeptCount };
  static std::optional<Kept> KeptAs(int level, int option);
  /// True for a `Linger` whose two words say: on, with no time.
  static bool AsksForReset(std::int32_t linger) { return (linger & 0xFFFF) != 0 && (linger >> 16) == 0; }

  bool isStream() const { return type_ == SocketType::Stream; }
  int ConnectStream(const Endpoint& remote);
  int Dissociate();
  Outcome SendOnce(std::string_view data, int systemFlags, const Endpoint* destination);
  int Await(short events, const Deadline& deadline);
  int AwaitRoom(Deadline& deadline, const std::atomic<bool>* cancel, std::int64_t renewal);
  /// The bytes that wait to be sent or to be acknowledged by the peer; -1 if the system does not tell.
  std::int64_t Unacknowledged() const;
  int TransferError(int systemError);

  int Apply(Kept setting, std::int32_t value);
  int SetBufferSize(int systemOption, std::int32_t size, std::int32_t previous) const;
  int SetNonBlocking(bool on) const;
  int AllowReuse(bool on) const;
  void PassTimeoutsTo(int descriptor) const;

  const int descriptor_;
  const int type_;
  std::array<std::atomic<std::int32_t>, KeptCount> kept_{};
  std::atomic<int> calls_ = 0;
  std::atomic<int> lostBy_ = 0;  // the system tells only one call why a connection broke
  std::atomic<bool> interrupted_ = false;
  std::atomic<bool> connected_ = false;
  std::atomic<bool> listening_ = false;
  std::atomic<bool> timeoutsChangedLate_ = false;
  std::atomic<bool> receiveShut_ = false;
  std::atomic<bool> sendShut_ = false;
};

}  // namespace quorvel::platform
