#include "net/tls_session.hpp"

#include <algorithm>
#include <utility>

namespace quorvel::detail {
namespace {

using platform::Deadline;

// What is encrypted for one system call: four records.
constexpr std::size_t batchSize = 64 * 1024;
// The bound on output that waits, for a peer that provokes answers and does not read them.
constexpr std::size_t maxOutput = 1024 * 1024;
// How long an alert, which is a courtesy, may wait for room.
constexpr std::int64_t alertWait = 250;

TlsSession& Owner(BIO* bio) { return *static_cast<TlsSession*>(BIO_get_data(bio)); }

// `SSL_get_error` would take them for the outcome of the next call. Looking is cheaper than clearing.
void ForgetOldErrors() {
  if (ERR_peek_error() != 0) ERR_clear_error();
}

// Puts `reason`, an error of OpenSSL's or 0, back into the queue.
Transfer RepeatFailure(unsigned long reason) {
  if (reason != 0) ERR_raise(ERR_GET_LIB(reason), ERR_GET_REASON(reason));
  return Transfer::TlsFailure(SSLStatus::ProtocolError);
}

bool HasSentCloseNotification(const SSL* ssl) { return (SSL_get_shutdown(ssl) & SSL_SENT_SHUTDOWN) != 0; }

bool Verifies(const SSL* ssl) { return (SSL_get_verify_mode(ssl) & SSL_VERIFY_PEER) != 0; }

// True if `ssl` would accept the chain that the server of `earlier` presented and had verified.
bool TrustsChainOf(SSL* ssl, const SSL* earlier) {
  SSL_CTX* context = SSL_get_SSL_CTX(ssl);
  if (context == SSL_get_SSL_CTX(earlier)) return true;
  const openssl::Owner<X509_STORE_CTX, X509_STORE_CTX_free> check(X509_STORE_CTX_new());
  return check &&
         X509_STORE_CTX_init(check.get(), SSL_CTX_get_cert_store(context), SSL_get0_peer_certificate(earlier),
                             SSL_get_peer_cert_chain(earlier)) == 1 &&
         X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(check.get()), SSL_get0_param(ssl)) == 1 &&
         X509_verify_cert(check.get()) == 1;
}

}  // namespace

TlsSession::TlsSession(platform::Socket& socket, openssl::Ssl ssl) : socket_(socket), ssl_(std::move(ssl)) {
  BIO* bio = BIO_new(BufferMethod());
  if (!bio) throw std::bad_alloc();
  BIO_set_data(bio, this);
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl_.get(), bio, bio);
  // OpenSSL takes one record at a time, and leaves what follows the last one where `TakeSurplus` finds it.
  if (!SSL_is_dtls(ssl_.get())) SSL_set_read_ahead(ssl_.get(), 0);
}

BIO_METHOD* TlsSession::BufferMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "session buffers");
    if (!made) throw std::bad_alloc();
    BIO_meth_set_read_ex(made, ReadBuffer);
    BIO_meth_set_write_ex(made, WriteBuffer);
    BIO_meth_set_ctrl(made,
                      [](BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1L : 0L; });
    return made;
  }();
  return method;
}

int TlsSession::ReadBuffer(BIO* bio, char* data, std::size_t size, std::size_t* count) {
  BIO_clear_retry_flags(bio);
  *count = Owner(bio).TakeInput({data, size}, false);
  if (*count > 0) return 1;
  BIO_set_retry_read(bio);
  return 0;
}

int TlsSession::WriteBuffer(BIO* bio, const char* data, std::size_t size, std::size_t* count) {
  BIO_clear_retry_flags(bio);
  std::string& output = Owner(bio).output_;
  if (output.size() > maxOutput) return 0;
  output.append(data, size);
  *count = size;
  return 1;
}

bool TlsSession::AimAt(std::string_view serverName, TlsSession* earlier) {
  if (serverName.ends_with('.')) serverName.remove_suffix(1);
  serverName_ = serverName;
  isClient_ = true;
  SSL* ssl = ssl_.get();
  if (earlier) OfferSessionOf(*earlier);

  if (serverName_.empty() || serverName_.find('\0') != std::string::npos) return !Verifies(ssl);
  X509_VERIFY_PARAM* checks = SSL_get0_param(ssl);
  if (X509_VERIFY_PARAM_set1_ip_asc(checks, serverName_.c_str()) == 1) return true;
  SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, serverName_.data());
  X509_VERIFY_PARAM_set_hostflags(
      checks, X509_VERIFY_PARAM_get_hostflags(checks) | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(checks, serverName_.data(), serverName_.size()) == 1;
}

// Resuming skips the certificate, so the earlier session must have passed all that this one would check. It
// is a copy that is offered, because OpenSSL may retire a session once it is used.
void TlsSession::OfferSessionOf(TlsSession& earlier) {
  SSL* ssl = ssl_.get();
  const openssl::Session offer(earlier.Inspect([&](const SSL* other) -> SSL_SESSION* {
    const bool checked = !Verifies(ssl) ||
                         (Verifies(other) && earlier.serverName_ == serverName_ && TrustsChainOf(ssl, other));
    const SSL_SESSION* session = SSL_get_session(other);
    return checked && session ? SSL_SESSION_dup(session) : nullptr;
  }));
  if (offer) SSL_set_session(ssl, offer.get());
}

void TlsSession::TakeInputOf(TlsSession& earlier) {
  input_ = {storage_->data(), earlier.TakeSurplus(*storage_, false)};
}

// Repeats `step`, a call of OpenSSL, until it no longer lacks input. Input is awaited until `limit`, or else
// as the socket's mode and time-out have it; a peer that trickles does not stretch that time-out.
template <class Step>
Transfer TlsSession::Drive(Lock& lock, Step step, const std::atomic<bool>* cancel, const Deadline* limit) {
  const Deadline deadline = limit ? *limit : Deadline(socket_.RecvTimeout());
  for (bool hasWaited = false;;) {
    if (ended_ || (cancel && *cancel)) return Transfer::Cancelled();
    ForgetOldErrors();
    if (brokenBy_) return RepeatFailure(*brokenBy_);
    std::size_t count = 0;
    const int result = step(count);
    const int status = SSL_get_error(ssl_.get(), result);
    if (status != SSL_ERROR_WANT_READ) return Conclude(lock, status, static_cast<std::int64_t>(count));

    if (!output_.empty() && !flushing_) {
      if (const int error = Flush(lock, limit, cancel)) return Transfer::TlsFailure(error);
      continue;
    }
    if (std::exchange(hasWaited, true) && deadline.HasPassed()) return Transfer::TlsFailure(WSAETIMEDOUT);
    const Transfer filled = Fill(lock, limit);
    if (filled.count <= 0) return ended_ ? Transfer::Cancelled() : filled;
  }
}

Transfer TlsSession::Conclude(Lock& lock, int status, std::int64_t count) {
  if (status == SSL_ERROR_NONE) return {count, 0, true};

  const bool closed = status == SSL_ERROR_ZERO_RETURN;
  if (closed) {
    QueueCloseNotification();
  } else if (!HasSentCloseNotification(ssl_.get())) {  // a write after the end does not undo that end
    brokenBy_ = ERR_peek_error();
  }
  const Deadline limit(alertWait);
  if (!flushing_) Flush(lock, &limit);
  return closed ? Transfer{0, SSLStatus::Closed, true} : Transfer::TlsFailure(SSLStatus::ProtocolError);
}

// Reads the socket once, or waits for the thread that does. A positive count means: try again.
Transfer TlsSession::Fill(Lock& lock, const Deadline* limit) {
  if (filling_) {
    turnOver_.wait(lock);
    return {1, 0, true};
  }
  filling_ = true;
  lock.unlock();
  const int waitError = limit ? socket_.AwaitInput(*limit) : 0;
  const platform::Outcome got =
      waitError != 0 ? platform::Outcome{-1, waitError} : socket_.Receive(*storage_);
  lock.lock();
  filling_ = false;
  turnOver_.notify_all();
  if (got.value > 0) input_ = {storage_->data(), static_cast<std::size_t>(got.value)};
  return {got.value, got.error == WSAEWOULDBLOCK ? SSLStatus::WantRead : got.error, true};
}

// Sends the output, and what other threads add meanwhile. Nobody else may be flushing. A record that `cancel`
// cuts short leaves the session unable to send.
int TlsSession::Flush(Lock& lock, const Deadline* limit, const std::atomic<bool>* cancel) {
  flushing_ = true;
  while (!output_.empty() && sendError_ == 0) {
    departing_.swap(output_);
    lock.unlock();
    const int error = socket_.SendAll(departing_, 0, limit, cancel);
    lock.lock();
    departing_.clear();
    if (output_.empty()) output_.swap(departing_);  // so that only one of the two grows large
    sendError_ = error;
  }
  output_.clear();
  flushing_ = false;
  turnOver_.notify_all();
  return sendError_;
}

Transfer TlsSession::Handshake() {
  Lock lock(mutex_);
  bool complete = false;
  const auto step = [&](std::size_t&) {
    const int result = isClient_ ? SSL_connect(ssl_.get()) : SSL_accept(ssl_.get());
    complete = result > 0;
    return result;
  };
  const Transfer outcome = Drive(lock, step, nullptr);
  if (!complete) {
    if (outcome.error == WSAECANCELLED) return Transfer::TlsFailure(WSAEINTR);
    const bool hungUp = outcome.error == 0 || outcome.error == SSLStatus::Closed;
    return hungUp ? Transfer::TlsFailure(WSAECONNRESET) : outcome;
  }
  // A client that has said all it had to say may be gone before the server's last words. Its data is not.
  const int error = Flush(lock);
  if (ended_) return Transfer::TlsFailure(WSAEINTR);
  if (error != 0 && (isClient_ || error != WSAECONNRESET)) return Transfer::TlsFailure(error);
  established_ = true;
  return outcome;
}

Transfer TlsSession::Read(std::span<char> buffer, bool peek, const std::atomic<bool>* cancel) {
  if (buffer.empty()) return {0, 0, true};
  Lock lock(mutex_);
  const auto read = peek ? SSL_peek_ex : SSL_read_ex;
  const Transfer got = Drive(
      lock, [&](std::size_t& count) { return read(ssl_.get(), buffer.data(), buffer.size(), &count); },
      cancel);
  if (!output_.empty() && !flushing_) Flush(lock, nullptr, cancel);
  return got;
}

Transfer TlsSession::Write(std::string_view data, const std::atomic<bool>* cancel) {
  if (cancel && *cancel) return Transfer::Cancelled();
  Lock lock(mutex_);
  std::string_view rest = data;
  const auto step = [&](std::size_t& count) {
    return SSL_write_ex(ssl_.get(), rest.data(), std::min(rest.size(), batchSize), &count);
  };
  while (!rest.empty()) {
    if (!AwaitTurn(lock, cancel)) {
      return rest.size() == data.size() ? Transfer::Cancelled() : Transfer::TlsFailure(WSAEINTR);
    }
    if (sendError_ != 0) return Transfer::TlsFailure(sendError_);
    // Only a renegotiation makes a write need input.
    const Deadline limit(socket_.SendTimeout());
    const Transfer written = Drive(lock, step, cancel, &limit);
    if (written.error == WSAECANCELLED && rest.size() == data.size()) return written;
    if (written.error == WSAECANCELLED) return Transfer::TlsFailure(WSAEINTR);
    if (written.count <= 0) return Transfer::TlsFailure(written.error != 0 ? written.error : WSAECONNRESET);

    // What was just encrypted goes out with the output of the thread that flushes, if not with this one's.
    if (!AwaitTurn(lock, cancel)) return Transfer::TlsFailure(WSAEINTR);
    if (const int error = Flush(lock, nullptr, cancel)) return Transfer::TlsFailure(error);
    rest.remove_prefix(written.count);
  }
  return {std::ssize(data), 0, true};
}

// Waits while another thread flushes. False if `cancel` was set first.
bool TlsSession::AwaitTurn(Lock& lock, const std::atomic<bool>* cancel) {
  const std::chrono::milliseconds check(platform::Socket::cancelCheck);
  while (flushing_) {
    if (cancel && *cancel) return false;
    turnOver_.wait_for(lock, check);
  }
  return true;
}

bool TlsSession::AwaitInput(const Deadline& deadline) {
  Lock lock(mutex_);
  char byte = 0;
  const auto peek = [&](std::size_t& count) { return SSL_peek_ex(ssl_.get(), &byte, 1, &count); };
  return Drive(lock, peek, nullptr, &deadline).error != WSAETIMEDOUT;
}

std::int64_t TlsSession::Buffered() {
  const std::lock_guard lock(mutex_);
  return std::ssize(input_) + (ended_ ? 0 : SSL_pending(ssl_.get()));
}

int TlsSession::End(const Deadline* limit) {
  Lock lock(mutex_);
  ended_ = true;
  if (!established_.exchange(false)) return 0;
  QueueCloseNotification();
  return flushing_ ? 0 : Flush(lock, limit);
}

void TlsSession::QueueCloseNotification() {
  if (brokenBy_ || SSL_in_init(ssl_.get()) || HasSentCloseNotification(ssl_.get())) return;
  SSL_shutdown(ssl_.get());
}

std::size_t TlsSession::TakeSurplus(std::span<char> buffer, bool peek) {
  const std::lock_guard lock(mutex_);
  return TakeInput(buffer, peek);
}

std::size_t TlsSession::TakeInput(std::span<char> buffer, bool peek) {
  const std::size_t count = input_.copy(buffer.data(), buffer.size());
  if (!peek) input_.remove_prefix(count);
  return count;
}

bool TlsSession::isBusy() {
  const std::lock_guard lock(mutex_);
  return filling_ || flushing_;
}

}  // namespace quorvel::detail
