#pragma once

#include <cstdint>

#include "quorvel/net/socket_constants.hpp"
#include "quorvel/platform/socket_errors.hpp"

namespace quorvel::detail {

/// The outcome of a receive, a send or a handshake.
struct Transfer {
  /// The bytes moved. 0 without an error is the end of the stream, or an empty transfer.
  std::int64_t count = 0;
  /// 0, a WinSock error, or over TLS also an `SSLStatus`. OpenSSL's queue explains a protocol error.
  int error = 0;
  bool overTls = false;

  static Transfer TlsFailure(int error) { return {-1, error, true}; }
  /// The session was ended, or the caller's flag set, before anything was moved.
  static Transfer Cancelled() { return {0, WSAECANCELLED, true}; }

  bool isTls(int status) const { return overTls && error == status; }
};

}  // namespace quorvel::detail
