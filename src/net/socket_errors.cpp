// The way that a socket's failures take.

#include "quorvel/foundation/error_log.hpp"
#include "quorvel/net/socket.hpp"
#include "quorvel/net/ssl_library.hpp"

#include "net/transfer.hpp"
#include "platform/last_error.hpp"

namespace quorvel {
namespace {

// Turns a failure number into the socket's `ErrorCode` and then tells one listener: the socket's
// `onError` handler or, without a handler and with display switched on, the error log. `Succeeded`
// enters with a number in hand, while `Report` sends a TLS protocol failure in without one, so
// that `__DISPERROR` looks it up. The display switch is shared by all threads; the mark of a
// dispatch under way belongs to one thread.
std::atomic<bool> displayErrors = false;
thread_local bool dispatching = false;

struct DispatchScope {
  DispatchScope() { dispatching = true; }
  ~DispatchScope() { dispatching = false; }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;
};

// Stands in the log for a socket that was not named.
struct UnknownSocket : Object {};

}  // namespace

ErrorNumber __DISPERROR(qvSocket* socket, std::optional<ErrorNumber> code, bool tls) {
  // A handler may itself make a socket call that fails. That failure ends here, so handlers do not
  // nest on one thread; `Succeeded` has already stored its number through `Note`.
  if (dispatching) return 0;
  const DispatchScope scope;

  ErrorNumber error = code.value_or(0);
  if (!code && tls) error = QVSSLGETLASTERROR();
  // OpenSSL's queue can be empty even after a TLS failure. The system's last error then serves,
  // and if it is not 0, `tls` is cleared so that nobody reads it as an OpenSSL number.
  if (!code && error == 0) {
    error = platform::LastError();
    tls = tls && error == 0;
  }

  // Its parent may be the socket's only owner, and lets go when it is destroyed.
  const auto alive = socket ? SharedFrom(socket) : nullptr;
  if (socket) {
    if (error == WSAENOTSOCK) socket->Destroy();
    // Stored after `Destroy`, so that nothing done there can replace the number.
    socket->ErrorCode = error;
  }
  if (error == 0) return 0;

  if (const auto handler = socket ? socket->onError : nullptr) {
    handler(*socket, error, tls);
  } else if (displayErrors) {
    const UnknownSocket unknown;
    QVERRORLOG(socket ? static_cast<const Object&>(*socket) : unknown, error, tls, std::nullopt, true);
  }
  return error;
}

void qvSocket::Note(int error) {
  ErrorCode = error;
  if (error >= WSAEINTR) platform::SetLastError(error);
}

bool qvSocket::Succeeded(int error) {
  Note(error);
  if (error != 0) __DISPERROR(this, error);
  return error == 0;
}

void qvSocket::Report(const detail::Transfer& failure) {
  if (failure.isTls(SSLStatus::ProtocolError)) {
    Note(WSAECONNABORTED);  // in case OpenSSL gives no reason
    __DISPERROR(this, std::nullopt, true);
  } else {
    Succeeded(failure.error);
  }
}

bool qvSocket::DisplayErrors() { return displayErrors; }
bool qvSocket::DisplayErrors(bool on) { return displayErrors = on; }

std::string qvSocket::ErrorText(std::optional<ErrorNumber> code, bool tls) {
  return QVSOCKETERRORTEXT(code, tls);
}

std::string qvSocket::ErrorMessage() const { return QVSOCKETERRORTEXT(ErrorCode, SSLContext() != nullptr); }

}  // namespace quorvel
