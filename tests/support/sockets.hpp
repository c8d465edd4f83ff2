#pragma once

#include <memory>
#include <vector>

#include "quorvel/net/socket.hpp"

#include "support/certificates.hpp"
#include "support/peer.hpp"

namespace quorvel::test {

using SocketPtr = std::shared_ptr<qvSocket>;

/// A socket that listens on a free port of 127.0.0.1.
SocketPtr Listener(std::shared_ptr<qvSSLContext> context = nullptr);

/// A plain socket that is connected to a port of 127.0.0.1.
SocketPtr ConnectedTo(int port);

/// Both ends of a connection, which is secured if there are certificates.
struct SocketPair {
  explicit SocketPair(const Certificates* certificates = nullptr);

  SocketPtr listener;
  SocketPtr client;
  SocketPtr server;
};

/// Keeps the codes that a socket hands to `onError`. It must outlive the socket's failures.
struct FailureLog {
  explicit FailureLog(qvSocket& socket) {
    socket.onError = [this](qvSocket&, ErrorNumber code, bool) { codes.push_back(code); };
  }

  std::vector<ErrorNumber> codes;
};

/// Keeps the events of a socket. It must outlive them.
struct EventLog {
  explicit EventLog(qvSocket& socket) {
    socket.SetCallBack([this](int event, const Value&) { events.push_back(event); });
  }

  std::vector<int> events;
};

/// Receives until the connection ends or `count` bytes have come.
std::string RecvAll(qvSocket& socket, std::size_t count = qvSocket::noLimit);

}  // namespace quorvel::test
