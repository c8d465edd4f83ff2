#include "support/peer.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <utility>

#include "quorvel/host/text.hpp"

#include "support/files.hpp"
#include "support/host.hpp"
#include "support/require.hpp"

namespace quorvel::test {
namespace {

int NewSocket(int family = AF_INET) {
  return Require(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket");
}

sockaddr_in Loopback(int port) {
  return {AF_INET, htons(static_cast<std::uint16_t>(port)), {htonl(INADDR_LOOPBACK)}};
}

template <class Address>
bool Bind(int descriptor, const Address& address) {
  return bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

template <class Setting>
void SetOption(int descriptor, int level, int option, const Setting& setting) {
  setsockopt(descriptor, level, option, &setting, sizeof setting);
}

// The claim is a name in the abstract socket namespace, which the system takes back with the process.
bool Claim(int port) {
  sockaddr_un name{AF_UNIX};
  std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "quorvel-test-port-%d", port);
  const int claim = NewSocket(AF_UNIX);
  const int probe = NewSocket();
  const bool claimed = Bind(claim, name) && Bind(probe, Loopback(port));
  close(probe);
  if (!claimed) close(claim);
  return claimed;
}

}  // namespace

RawConnection RawConnection::To(int port) {
  RawConnection connection(NewSocket());
  const sockaddr_in address = Loopback(port);
  Require(connect(connection.descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address),
          "connect");
  return connection;
}

RawConnection::RawConnection(int descriptor) : descriptor_(descriptor) {
  SetOption(descriptor_, SOL_SOCKET, SO_RCVTIMEO, timeval{patience, 0});
  SetOption(descriptor_, SOL_SOCKET, SO_SNDTIMEO, timeval{patience, 0});
  SetOption(descriptor_, IPPROTO_TCP, TCP_NODELAY, 1);
}

RawConnection::RawConnection(RawConnection&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), pending_(std::move(other.pending_)) {}

RawConnection::~RawConnection() { Close(); }

bool RawConnection::Send(std::string_view data) const {
  while (!data.empty()) {
    const ssize_t count = TEMP_FAILURE_RETRY(send(descriptor_, data.data(), data.size(), MSG_NOSIGNAL));
    if (count < 0) return false;
    data.remove_prefix(count);
  }
  return true;
}

bool RawConnection::ReadMore() {
  std::array<char, 65536> buffer;
  const ssize_t count = TEMP_FAILURE_RETRY(recv(descriptor_, buffer.data(), buffer.size(), 0));
  if (count < 0 && errno == EAGAIN) throw std::runtime_error("the peer fell silent after: " + pending_);
  if (count > 0) pending_.append(buffer.data(), count);
  return count > 0;
}

std::string RawConnection::Take(std::size_t count) {
  std::string taken = pending_.substr(0, count);
  pending_.erase(0, count);
  return taken;
}

std::string RawConnection::Read(std::size_t count) {
  while (pending_.size() < count && ReadMore()) continue;
  return Take(count);
}

std::string RawConnection::ReadUntil(std::string_view terminator) {
  while (!text::Contains(pending_, terminator)) {
    if (!ReadMore()) return Take(pending_.size());
  }
  return Take(pending_.find(terminator) + terminator.size());
}

std::string RawConnection::ReadToEnd() { return Read(std::string::npos); }

void RawConnection::FinishSending() const { shutdown(descriptor_, SHUT_WR); }

void RawConnection::Close() {
  if (descriptor_ >= 0) close(std::exchange(descriptor_, -1));
}

void RawConnection::Reset() {
  SetOption(descriptor_, SOL_SOCKET, SO_LINGER, linger{1, 0});
  Close();
}

RawListener::RawListener() : descriptor_(NewSocket()) {
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  Require(Bind(descriptor_, address) ? listen(descriptor_, SOMAXCONN) : -1, "listen");
  Require(getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length), "getsockname");
  port_ = ntohs(address.sin_port);
  SetOption(descriptor_, SOL_SOCKET, SO_RCVTIMEO, timeval{patience, 0});
}

RawListener::~RawListener() { close(descriptor_); }

RawConnection RawListener::Accept() const {
  return RawConnection(Require(accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC), "accept"));
}

ScriptedServer::ScriptedServer(std::function<void(RawConnection&)> script)
    : thread_([this, script = std::move(script)] {
        while (true) {
          const int descriptor = accept4(listener_.descriptor_, nullptr, nullptr, SOCK_CLOEXEC);
          if (descriptor < 0 && errno == EINVAL) return;
          if (descriptor < 0) continue;
          RawConnection connection(descriptor);
          script(connection);
        }
      }) {}

ScriptedServer::~ScriptedServer() {
  shutdown(listener_.descriptor_, SHUT_RDWR);
  thread_.join();
}

std::string ScriptedServer::Url(std::string_view path) const {
  return text::Concat("http://", loopback, ":", std::to_string(Port()), path);
}

std::uint16_t ReservePort() {
  // Below the range from which Linux serves outgoing connections and port 0.
  std::uniform_int_distribution<std::uint16_t> ports(15000, 30000);
  std::random_device random;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (const std::uint16_t port = ports(random); Claim(port)) return port;
  }
  throw std::runtime_error("no port is free");
}

void AwaitListener(int port) {
  std::array<char, 32> row{};
  std::snprintf(row.data(), row.size(), ":%04X 00000000:0000 0A ", static_cast<unsigned>(port));
  if (!Eventually([&] { return text::Contains(ReadFile("/proc/net/tcp"), row.data()); })) {
    throw std::runtime_error("nothing listens on port " + std::to_string(port));
  }
}

}  // namespace quorvel::test
