#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

// Peers on 127.0.0.1 that use the system's sockets directly, and so owe nothing to the code under test.
namespace quorvel::test {

inline constexpr const char* loopback = "127.0.0.1";

/// One end of a TCP connection. A read that waits for a minute throws.
class RawConnection {
 public:
  static RawConnection To(int port);
  explicit RawConnection(int descriptor);
  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&&) = delete;
  ~RawConnection();

  int Descriptor() const { return descriptor_; }

  /// False if the other end has gone.
  bool Send(std::string_view data) const;

  /// Each returns less only if the connection ends first.
  std::string Read(std::size_t count);
  std::string ReadUntil(std::string_view terminator);
  std::string ReadToEnd();

  /// Ends the sending direction.
  void FinishSending() const;
  void Close();
  /// Closes with a TCP reset.
  void Reset();

 private:
  bool ReadMore();
  std::string Take(std::size_t count);

  int descriptor_;
  std::string pending_;
};

/// A listening socket on a free port.
class RawListener {
 public:
  RawListener();
  ~RawListener();
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  std::uint16_t Port() const { return port_; }
  /// For options that the connections it accepts take over.
  int Descriptor() const { return descriptor_; }
  RawConnection Accept() const;

 private:
  friend class ScriptedServer;

  int descriptor_;
  std::uint16_t port_;
};

/// Runs a script for each connection in turn, on a thread of its own. When the object goes, it waits for the
/// script in progress: end the client first.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(RawConnection&)> script);
  ~ScriptedServer();

  std::uint16_t Port() const { return listener_.Port(); }
  /// "http://127.0.0.1:PORT" + `path`.
  std::string Url(std::string_view path = "/") const;

 private:
  RawListener listener_;
  std::thread thread_;
};

/// A port for a peer that cannot be told to choose one, or for a connection that must be refused. No other
/// test gets it, and no outgoing connection, for as long as this process lives.
std::uint16_t ReservePort();

/// Waits until something listens on `port`, without connecting to it.
void AwaitListener(int port);

}  // namespace quorvel::test
