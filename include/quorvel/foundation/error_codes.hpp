#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quorvel/platform/socket_errors.hpp"

namespace quorvel {

/// What an `ErrorCode` member holds: 0, a `WSA...` number, a `TransferError` or a code of OpenSSL.
using ErrorNumber = std::int64_t;

/// Transfers that the library itself breaks off.
struct TransferError {
  enum : int {
    RecvTooSlow = 99001,
    SendTooSlow = 99002,
    QuotaExceeded = 99003,
    /// The file that `SendFile` sends became shorter than it was when the send began.
    FileEnded = 99004,
  };
};

/// A short English text for `code`: "" for 0, and "Error code (n)" for a number that has none. With `tls`,
/// and while OpenSSL is bound, a code of OpenSSL gives OpenSSL's text. Without a code it takes the calling
/// thread's last socket error, with `tls` its oldest queued OpenSSL error first. Thread-safe.
std::string QVSOCKETERRORTEXT(std::optional<ErrorNumber> code = {}, bool tls = false);

}  // namespace quorvel
