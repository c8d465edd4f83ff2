#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/openssl.hpp"
#include "net/transfer.hpp"
#include "platform/socket.hpp"

namespace quorvel::detail {

/// A TLS session on a socket. Thread-safe.
///
/// OpenSSL only ever works on two buffers, under a lock, and never waits. The socket is read and written
/// between its calls with the lock released. So one thread can send while another waits for input, a wait is
/// a single system call under the socket's own time-out, and what was read beyond the session is not lost.
class TlsSession {
 public:
  /// `socket` must outlive every call.
  TlsSession(platform::Socket& socket, openssl::Ssl ssl);

  /// Makes this the client of `serverName`, a host name or an address, and offers the session of `earlier`,
  /// if any. False if the name should be checked and cannot be.
  bool AimAt(std::string_view serverName, TlsSession* earlier);
  const std::string& ServerName() const { return serverName_; }

  /// Takes over what `earlier`, a session of the same socket that has ended, read beyond its end.
  void TakeInputOf(TlsSession& earlier);
  /// As the client after `AimAt`, otherwise as the server.
  Transfer Handshake();
  /// For a session whose handshake was made elsewhere.
  void MarkEstablished() { established_ = true; }
  /// True from the handshake until `End`.
  bool isEstablished() const { return established_; }

  /// Each gives up at its next step when `cancel` points to a flag that is set.
  Transfer Read(std::span<char> buffer, bool peek, const std::atomic<bool>* cancel);
  Transfer Write(std::string_view data, const std::atomic<bool>* cancel);
  /// Waits until `Read` would not. False if the time runs out first.
  bool AwaitInput(const platform::Deadline& deadline);
  /// The bytes that were taken from the socket and not yet delivered.
  std::int64_t Buffered();

  /// Sends the close notification, waiting for room until `limit` or else for the send time-out. If another
  /// thread is sending, that takes it along.
  int End(const platform::Deadline* limit);
  /// Hands out what was read from the socket beyond the end of the session.
  std::size_t TakeSurplus(std::span<char> buffer, bool peek);
  /// True while a thread waits for the socket.
  bool isBusy();
  bool isClient() const { return isClient_; }

  /// Runs `query` on the OpenSSL connection, which no other thread uses meanwhile.
  template <class Query>
  auto Inspect(Query query) {
    const std::lock_guard lock(mutex_);
    return query(ssl_.get());
  }

 private:
  using Lock = std::unique_lock<std::mutex>;
  /// Four full records, or any datagram.
  using InputBuffer = std::array<char, 66 * 1024>;

  static BIO_METHOD* BufferMethod();
  static int ReadBuffer(BIO* bio, char* data, std::size_t size, std::size_t* count);
  static int WriteBuffer(BIO* bio, const char* data, std::size_t size, std::size_t* count);

  void OfferSessionOf(TlsSession& earlier);
  template <class Step>
  Transfer Drive(Lock& lock, Step step, const std::atomic<bool>* cancel,
                 const platform::Deadline* limit = nullptr);
  Transfer Conclude(Lock& lock, int status, std::int64_t count);
  Transfer Fill(Lock& lock, const platform::Deadline* limit);
  int Flush(Lock& lock, const platform::Deadline* limit = nullptr, const std::atomic<bool>* cancel = nullptr);
  bool AwaitTurn(Lock& lock, const std::atomic<bool>* cancel);
  std::size_t TakeInput(std::span<char> buffer, bool peek);
  void QueueCloseNotification();

  platform::Socket& socket_;
  const openssl::Ssl ssl_;
  std::string serverName_;
  std::atomic<bool> isClient_ = false;
  std::atomic<bool> established_ = false;

  std::mutex mutex_;
  std::condition_variable turnOver_;  // `filling_` or `flushing_` has ended
  const std::unique_ptr<InputBuffer> storage_ = std::make_unique_for_overwrite<InputBuffer>();
  std::string_view input_;  // the unread part of `storage_`
  std::string output_;
  std::string departing_;  // belongs to the thread that flushes
  bool filling_ = false;
  bool flushing_ = false;
  bool ended_ = false;
  // OpenSSL reports a fatal alert once, and from then on an orderly end.
  std::optional<unsigned long> brokenBy_;
  int sendError_ = 0;  // final, since a record may have been cut
};

}  // namespace quorvel::detail
