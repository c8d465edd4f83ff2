#include "library.hpp"

#include "quorvel/client/wininet.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/host/error.hpp"
#include "quorvel/net/socket.hpp"
#include "quorvel/net/ssl_library.hpp"

namespace quorvel {
namespace {

// Sockets first, then WinInet, then OpenSSL, which both of them use.
void ReleaseBindings() {
  if (__ISINITIALIZED()) qvSocket::DllUnload();
  __WININETCLOSE();
  __SSLCLOSE();
}

const struct Lifetime {
  Lifetime() { QVSOCKETINIT(); }
  ~Lifetime() { QVSOCKETEXIT(); }
} lifetime;

}  // namespace

void QVSOCKETINIT() {
  ProductIdentifier();
  QVSOCKET();
}

void QVSOCKETEXIT() {
  const ErrorBlockScope abandon(BreakWithError);
  Recover(ReleaseBindings);
}

}  // namespace quorvel
