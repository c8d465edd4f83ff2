#pragma once

#include "quorvel/host/events.hpp"

namespace quorvel {

/// What a socket reports to its callback. The value is the socket itself, but for `Accepted`.
struct SocketEvent {
  enum : int {
    Connected = 13001,     ///< By `Connect`, before a TLS handshake.
    SSLConnected = 13002,  ///< By `SSLConnect`.
    Accepted = 13003,      ///< By `Accept`, with the new socket, before its TLS handshake.
    Closing = 13004,       ///< By `Close`, while the socket still has its handle.
    Received = 13005,      ///< By `Recv`, unless it failed or had nothing yet.
    Sent = 13006,          ///< By `Send`, unless it failed.
    SSLAccepted = 13007,   ///< By `SSLAccept`.
  };
};

/// The application event as which an object of the user interface gets every `SocketEvent`.
inline constexpr int socketAppEvent = userEventBase + 13001;

/// States of a TLS session that a socket's `ErrorCode` can hold.
struct SSLStatus {
  enum : int { ProtocolError = 1, WantRead = 2, WantWrite = 3, Closed = 6 };
};

}  // namespace quorvel
