#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/server/worker.hpp"

namespace quorvel {

/// The default worker of a `qvServer`: it echoes what it receives. Override `Execute` for a protocol of your
/// own; it runs again and again until a receive or a send fails or the worker is stopped. The thread ends
/// with its connection, and stopping it closes that at once.
class qvSocketThread : public ServerWorker {
 public:
  explicit qvSocketThread(const std::shared_ptr<qvSocket>& parent, SocketHandle handle = -1,
                          ssl_st* session = nullptr, std::string name = "qvSocketThread");

  /// As those of a socket, but a failure or a time-out makes this run of `Execute` the last.
  std::optional<std::string_view> Recv(std::span<char> buffer, int flags = 0, Milliseconds wait = 0) override;
  std::int64_t Send(std::string_view data, int flags = 0) override;
  using qvSocket::Recv;
  using qvSocket::Send;

 protected:
  /// Makes the TLS handshake if one is due, receives once, and sends that back.
  void Execute() override;
  void Interrupt() override;

 private:
  void EndAfterThisRun();
};

inline Class<qvSocketThread> QVSOCKETTHREAD() { return ClassOf<qvSocketThread>(); }

}  // namespace quorvel
