#pragma once

#include "quorvel/net/socket.hpp"

namespace quorvel::detail {

/// What a connection has for its reader at this moment.
enum class PendingInput { None, Data, End };

/// Looks at a socket's input without waiting for it and without taking any of it.
class InputProbe {
 public:
  /// `None` if nothing can be read now, or if TLS has only handled messages of its own; `End` if the peer has
  /// closed or reset the connection, or sent its close notification, and for a socket without a handle.
  /// Reports no error, and leaves `ErrorCode` as it was.
  static PendingInput Look(qvSocket& socket);
};

}  // namespace quorvel::detail
