#pragma once

#include <gmock/gmock.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "quorvel/host/functions.hpp"
#include "quorvel/server/http_server.hpp"

#include "support/certificates.hpp"
#include "support/files.hpp"
#include "support/host.hpp"
#include "support/http_answer.hpp"
#include "support/peer.hpp"

namespace quorvel::test {

using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

inline qvHTTPThread& Worker() { return *ThreadObject<qvHTTPThread>(); }

/// Waits that end a test which would otherwise have waited them out.
inline constexpr Hundredths anHour = 360000;

/// Counts the threads that have arrived, and holds them until it is opened. Going, it opens and waits until
/// every thread has left, since a test often ends while its workers are still inside.
class Gate {
 public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() {
    std::unique_lock lock(mutex_);
    open_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return inside_ == 0; });
  }

  void Pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --inside_;
    changed_.notify_all();
  }
  void AwaitArrivals(int count = 1) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ >= count; });
  }
  void Open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  int inside_ = 0;
  bool open_ = false;
};

/// A TLS client that has made its handshake.
inline std::shared_ptr<qvSocket> ConnectSecurely(const Certificates& certificates, int port) {
  auto client = QVSOCKET().New();
  client->SetSSLContext(certificates.ClientContext());
  EXPECT_TRUE(client->Connect(loopback, port)) << client->ErrorMessage();
  return client;
}

inline std::string ReadToEnd(qvSocket& socket) {
  std::string all;
  while (const auto piece = socket.Recv(65536)) all += *piece;
  return all;
}

/// An HTTP server on a root of its own, with the function "/hello?". It starts with its first client.
class HTTPServerTest : public testing::Test {
 protected:
  HTTPServerTest() {
    RegisterFunction("WEB_HELLO", [] { Worker().HTTPResponse.Content = "hello"; });
    Make(nullptr);
  }
  ~HTTPServerTest() override { server->Destroy(); }

  void UseTls() {
    certificates = std::make_unique<Certificates>();
    Make(certificates->ServerContext());
  }

  int Port() {
    if (!server->active()) server->Start();
    return server->LocalPort().value();
  }
  RawConnection Connect() { return RawConnection::To(Port()); }

  /// One request on a connection of its own.
  Answer Ask(std::string_view line, std::string_view headers = {}, std::string_view body = {}) {
    auto connection = Connect();
    return Exchange(connection, Request(line, headers, body));
  }
  /// All that comes back over TLS.
  std::string AskSecurely(std::string_view request) {
    const auto client = ConnectSecurely(*certificates, Port());
    client->Send(request);
    return ReadToEnd(*client);
  }

  [[nodiscard]] bool BecomesIdle() {
    return Eventually([&] { return server->ActiveConnections() == 0; });
  }

  TempDir dir;
  const std::string root = dir / "root";
  std::unique_ptr<Certificates> certificates;
  std::shared_ptr<qvHTTPServer> server;

 private:
  void Make(const std::shared_ptr<qvSSLContext>& context) {
    CreateDir(root);
    server = QVHTTPSERVER().New(loopback, 0, context);
    server->RootDir(root);
    server->SetBacklog(128);
  }
};

}  // namespace quorvel::test
