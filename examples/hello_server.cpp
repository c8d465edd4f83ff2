/*
 * Registers a function that answers with a fixed text, then starts a server on port 8080 of the
 * loopback address, and exits with status 1 if that fails.
 */
#include <iostream>

#include <quorvel/quorvel.hpp>
using namespace quorvel;

int main() try {
  RegisterFunction("WEB_HELLO", [] {  // GET /hello?
    ThreadObject<qvHTTPThread>()->HTTPResponse.Content = "Hello, world!";
  });
  auto server = QVHTTPSERVER().New("127.0.0.1", 8080);
  server->RootDir("public");
  if (!server->Start() || server->ErrorCode != 0) {
    std::cerr << "Cannot listen on 127.0.0.1:8080: " << server->ErrorMessage() << '\n';
    return 1;
  }
  server->Synchronize(0);
} catch (const RuntimeError& error) {
  std::cerr << error.what() << '\n';
  return 1;
}
