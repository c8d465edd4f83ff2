// Sends a text to a WebSocket server, and prints the reply.

#include <iostream>

#include <quorvel/quorvel.hpp>

using namespace quorvel;

int main(int argc, char** argv) try {
  if (argc != 3) {
    std::cerr << "usage: ws_send URL TEXT\n";
    return 2;
  }

  auto socket = QVWEBSOCKET().New(argv[1]);
  if (!socket->isConnected()) {
    std::cerr << socket->ErrorSource << ": " << socket->ErrorMessage() << '\n';
    return 1;
  }

  socket->Send(argv[2]);
  Value reply = socket->Recv();
  while (socket->OpCode == WebSocketOpCode::Ping || socket->OpCode == WebSocketOpCode::Pong) {
    reply = socket->Recv();
  }
  if (!socket->ErrorSource.empty()) {
    std::cerr << socket->ErrorSource << ": " << socket->ErrorMessage() << '\n';
    return 1;
  }
  if (!socket->OpCode || socket->OpCode == WebSocketOpCode::Close) {
    std::cerr << "The server closed the connection without a reply\n";
    return 1;
  }
  std::cout << reply << '\n';
  socket->Close();
} catch (const RuntimeError& error) {  // such as a handshake answer whose head is over 16 KiB
  std::cerr << error.what() << '\n';
  return 1;
}
