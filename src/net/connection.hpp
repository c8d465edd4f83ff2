#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/transfer.hpp"
#include "platform/socket.hpp"

struct ssl_st;

namespace quorvel::detail {

class TlsSession;

/// What a socket has while it has a handle: the descriptor and the TLS session on it. Every call holds a
/// reference, so both are released by the last one out, however early the socket is closed. Thread-safe.
class Connection {
 public:
  /// For the length of a scope, closing or shutting down `listener` interrupts `accepted` too.
  class Tie {
   public:
    Tie(Connection& listener, Connection& accepted);
    ~Tie();
    Tie(const Tie&) = delete;
    Tie& operator=(const Tie&) = delete;

   private:
    Connection& listener_;
    Connection& accepted_;
  };

  Connection(int descriptor, int type) : socket_(descriptor, type) {}
  /// For a descriptor that `listener`, null if it has been closed since, accepted.
  Connection(int descriptor, int type, const Connection* listener)
      : socket_(descriptor, type, listener ? &listener->socket_ : nullptr) {}

  platform::Socket& System() { return socket_; }

  /// The host that the caller asked to be connected to; "" if it gave an address.
  std::string HostName() const;
  void HostName(std::string_view name);

  /// From now on nothing passes in the clear, whether a handshake succeeds or not.
  void RequireTls() { requiresTls_ = true; }
  void AllowClear() { requiresTls_ = false; }
  /// Ends the session that there is, and makes `session` the one to be established.
  void Begin(const std::shared_ptr<TlsSession>& session);
  /// Takes over an OpenSSL connection whose handshake is done.
  void AdoptSession(ssl_st* ssl);
  /// Null unless one is established.
  std::shared_ptr<TlsSession> Session() const;
  /// Ends an established session, and goes on in the clear.
  void LeaveTls();

  /// `cancel`, if not null, is a flag that stops a transfer over TLS.
  Transfer Receive(std::span<char> buffer, int flags, const std::atomic<bool>* cancel,
                   Endpoint* sender = nullptr);
  /// With `whole`, a non-blocking socket waits until it has sent all, as it always does over TLS.
  Transfer Send(std::string_view data, int flags, bool whole, const std::atomic<bool>* cancel,
                const Endpoint* destination = nullptr);
  /// False if the time runs out.
  bool AwaitInput(const platform::Deadline& deadline);
  /// The input that has been taken from the system and not yet delivered.
  std::int64_t Buffered() const;

  /// Ends TLS and, if `connected`, the direction `how`. Calls that this would leave waiting are interrupted.
  int ShutDown(int how, bool connected);
  /// Ends TLS and the sending direction and discards input. 0 if the peer closes by `deadline`, else why not.
  int Drain(const platform::Deadline& deadline);
  /// True for the first caller only.
  bool BeginClosing() { return !closing_.exchange(true); }
  /// Ends TLS and every call that waits.
  void Close();

 private:
  std::shared_ptr<TlsSession> LastSession() const;
  void InterruptTied();

  platform::Socket socket_;
  std::atomic<bool> requiresTls_ = false;
  std::atomic<bool> closing_ = false;

  mutable std::mutex mutex_;
  std::shared_ptr<TlsSession> session_;  // stays after its end, for the input that it read too far
  std::string hostName_;
  std::vector<Connection*> tied_;
};

}  // namespace quorvel::detail
