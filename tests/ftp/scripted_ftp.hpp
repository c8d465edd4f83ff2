#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quorvel/ftp/ftp_client.hpp"
#include "quorvel/net/socket.hpp"

#include "support/certificates.hpp"
#include "support/files.hpp"

namespace quorvel::test {

/// The server's end of one control connection.
struct FtpSession {
  /// Sends `text` and a line end in one piece.
  void Reply(std::string_view text) const;
  /// Listens for a passive connection. Returns the port as a 227 reply writes it.
  std::string Listen();
  /// Takes the passive connection, or makes the active one from the address `from`.
  std::shared_ptr<qvSocket> OpenData(const char* from = "127.0.0.1");
  /// A whole download, as a sound server does it.
  void Serve(std::string_view content);

  std::shared_ptr<qvSocket> control;
  std::shared_ptr<qvSocket> listener;
  std::shared_ptr<qvSSLContext> context;
  int activePort = 0;
  bool isProtected = false;
};

/// Everything that arrives until the connection ends.
std::string ReadAll(qvSocket& socket);

/// A client, and a server for it that behaves well except where a test says otherwise.
class ScriptedFtp : public testing::Test {
 protected:
  using Handler = std::function<void(FtpSession&)>;

  ScriptedFtp();
  ~ScriptedFtp() override;

  /// What the server does for a verb, or for "" when a client arrives.
  void On(const std::string& verb, Handler handler);
  void On(const std::string& verb, const std::string& reply);

  int Port() const { return listener_->LocalPort().value(); }
  bool Connect() const { return ftp_->Connect("127.0.0.1", Port()); }
  bool LogIn() const { return Connect() && ftp_->Login(); }
  /// Logs in with explicit TLS, and asks for protected transfers.
  bool LogInSecurely() const;
  /// True if the next command gets its own reply.
  bool InStep() const { return ftp_->GetCurrentDirectory() == "/home"; }

  /// Closes the client, and returns the lines that the server has read since the last call, but for QUIT.
  std::vector<std::string> Commands();
  /// The values that the callback got for `event`.
  std::vector<std::string> Reported(int event) const;

  const Certificates certificates_;
  std::vector<std::pair<int, Value>> events_;
  /// Also gets every event.
  std::function<void(int event)> onEvent_;
  const std::shared_ptr<qvFTPClient> ftp_ = QVFTPCLIENT().New();

 private:
  void Run();
  void Handle(FtpSession& session, const std::string& line);

  const std::shared_ptr<qvSocket> listener_ = QVSOCKET().New();
  std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<std::string> commands_;
  int sessions_ = 0;
  std::thread thread_;
};

}  // namespace quorvel::test
