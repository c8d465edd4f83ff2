/*
 * Provides loopback sockets for tests, throwing with the socket's own error text when setup fails.
 * A pair listens, connects and accepts on one thread, then optionally adds TLS.
 */
#include "support/sockets.hpp"

#include <algorithm>
#include <future>
#include <stdexcept>

namespace quorvel::test {
namespace {

void Check(bool done, const qvSocket& socket) {
  if (!done) throw std::runtime_error("socket fixture: " + socket.ErrorMessage());
}

}  // namespace

SocketPtr Listener(std::shared_ptr<qvSSLContext> context) {
  auto listener = QVSOCKET().New();
  listener->SetSSLContext(std::move(context));
  Check(listener->Bind(loopback) && listener->Listen(), *listener);
  return listener;
}

SocketPtr ConnectedTo(int port) {
  auto socket = QVSOCKET().New();
  Check(socket->Connect(loopback, port), *socket);
  return socket;
}

// Members initialise in declaration order, which must stay listener, client, server: each needs
// the one before.
SocketPair::SocketPair(const Certificates* certificates)
    : listener(Listener()), client(ConnectedTo(*listener->LocalPort())), server(listener->Accept()) {
  Check(server != nullptr, *listener);
  if (!certificates) return;
  // Each handshake side waits for the other, so the server's half needs its own thread.
  auto accepted =
      std::async(std::launch::async, [&] { return server->SSLAccept(certificates->ServerContext()); });
  Check(client->SSLConnect(certificates->ClientContext()), *client);
  Check(accepted.get(), *server);
}

std::string RecvAll(qvSocket& socket, std::size_t count) {
  constexpr std::size_t pieceSize = 65536;
  std::string all;
  while (all.size() < count) {
    // Never requests beyond `count`: for 70000, a full 65536 leaves 4464.
    const auto piece = socket.Recv(std::min(pieceSize, count - all.size()));
    if (!piece) break;
    all += *piece;
  }
  return all;
}

}  // namespace quorvel::test
