#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The numbers and records that sockets take and give. They are WinSock's on every system.

namespace quorvel {

/// A socket of any other family fails to open, with `WSAEAFNOSUPPORT`.
struct AddressFamily {
  enum : int { IPv4 = 2 };
};

/// An IPv4 address whose first octet is the least significant byte: 127.0.0.1 is 16777343.
using AddressNumber = std::uint32_t;

/// 255.255.255.255, which is also what a text that is no address gives.
inline constexpr AddressNumber broadcastAddress = 0xFFFFFFFF;

/// One end of a connection.
struct Endpoint {
  int family = AddressFamily::IPv4;
  int port = 0;  ///< In host order.
  AddressNumber address = 0;

  bool operator==(const Endpoint&) const = default;
};

/// What `qvSocket::GetHostByName` and `GetHostByAddr` find.
struct HostEntry {
  std::string name;
  std::vector<std::string> aliases;
  int addressType = 0;
  int addressLength = 0;
  std::vector<AddressNumber> addresses;
};

/// What `qvSocket::GetProtoByName` and `GetProtoByNumber` find.
struct ProtocolEntry {
  std::string name;
  std::vector<std::string> aliases;
  int number = 0;
};

/// What `qvSocket::GetServByName` and `GetServByPort` find.
struct ServiceEntry {
  std::string name;
  std::vector<std::string> aliases;
  int port = 0;  ///< In network order: see `QVNTOHS`.
  std::string protocol;
};

/// With protocol 0, a stream is TCP and a datagram socket UDP.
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

/// Levels of `qvSocket::SetOption` and `qvSocket::GetOption`.
struct OptionLevel {
  enum : int { TCP = 6, Socket = 65535 };
};

/// Options of `qvSocket::SetOption` and `qvSocket::GetOption`, on `OptionLevel::Socket` unless marked.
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
