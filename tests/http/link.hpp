#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvel/net/socket.hpp"

#include "support/peer.hpp"

namespace quorvel::test {

/// A real socket that keeps notes of how a message uses it.
class WatchedSocket : public qvSocket {
 public:
  using qvSocket::Recv;
  using qvSocket::Send;

  std::optional<std::string_view> Recv(std::span<char> buffer, int flags, Milliseconds wait) override {
    ++reads;
    return qvSocket::Recv(buffer, flags, wait);
  }

  std::int64_t Send(std::string_view data, int flags) override {
    writes.push_back(data.size());
    if (onSend) onSend();
    return qvSocket::Send(data, flags);
  }

  bool SendError(const Value& error, int status) override {
    if (serves) answers.push_back(std::to_string(status) + " " + error.AsText());
    return serves;
  }

  bool serves = false;
  int reads = 0;
  std::vector<std::size_t> writes;
  std::vector<std::string> answers;
  std::function<void()> onSend;
};

/// A loopback connection with a socket at one end and a raw peer at the other.
struct Link {
  std::shared_ptr<WatchedSocket> socket = ClassOf<WatchedSocket>().New();
  RawConnection peer = Connect(*socket);

  /// Closes the socket, and returns all that it has sent.
  std::string Sent() {
    socket->Close();
    return peer.ReadToEnd();
  }

  static RawConnection Connect(qvSocket& socket) {
    const RawListener listener;
    if (!socket.Connect(loopback, listener.Port())) throw std::runtime_error(socket.ErrorMessage());
    return listener.Accept();
  }
};

}  // namespace quorvel::test
