#pragma once

#include <cstdint>

#include "quorvel/host/events.hpp"

// The numbers that sockets take and report. They are WinSock's on every system.

namespace quorvel {

struct SocketType {
  enum : int { Stream = 1, Datagram = 2 };
};

/// Directions of `qvSocket::ShutDown`.
struct SocketDirection {
  enum : int { Receive = 0, Send = 1, Both = 2 };
};

/// Flags of `qvSocket::Recv` and `qvSocket::Send`; they can be added up. Over TLS only `Peek` counts.
struct SocketFlag {
  enum : int { OutOfBand = 1, Peek = 2, DontRoute = 4, WaitAll = 8 };
};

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

/// Levels of `qvSocket::SetOption` and `qvSocket::GetOption`.
struct OptionLevel {
  enum : int { TCP = 6, Socket = 65535 };
};

struct SocketOption {
  enum : int {
    Debug = 1,
    AcceptsConnections = 2,
    ReuseAddr = 4,
    KeepAlive = 8,
    DontRoute = 16,
    Broadcast = 32,
    Linger = 128,  ///< Two little-endian 16-bit words: on or off, and the seconds.
    OOBInLine = 256,
    SendBufferSize = 4097,
    RecvBufferSize = 4098,
    SendTimeout = 4101,
    RecvTimeout = 4102,
    PendingError = 4103,
    Type = 4104,
    MaxMessageSize = 8195,

    TCPNoDelay = 1,  ///< On `OptionLevel::TCP`.
  };
};

/// Codes of `qvSocket::IOControl`.
struct SocketControl {
  enum : std::int32_t { ReadCount = 1074030207, AtMark = 1074033415, NonBlocking = -2147195266 };
};

}  // namespace quorvel
