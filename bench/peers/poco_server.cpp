// What server_bench asks of examples/web_server, on POCO.
//   poco_server ROOT

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/ThreadPool.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace Poco::Net;

constexpr int threads = 64;
constexpr int backlog = 512;

class Hello : public HTTPRequestHandler {
  void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override {
    // The body is read whole into memory before the answer, which is what the benchmark's POST
    // into memory compares.
    if (request.hasContentLength()) {
      std::string body(request.getContentLength64(), '\0');
      // `read` fails the stream if fewer bytes arrive than were declared. The answer then has
      // status 400 but still carries the greeting.
      if (!request.stream().read(body.data(), std::ssize(body)))
        response.setStatus(HTTPResponse::HTTP_BAD_REQUEST);
    }
    constexpr std::string_view greeting = "Hello, world!";
    response.setContentType("text/plain");
    response.sendBuffer(greeting.data(), greeting.size());
  }
};

class StaticFile : public HTTPRequestHandler {
 public:
  explicit StaticFile(std::string path) : path_(std::move(path)) {}

 private:
  void handleRequest(HTTPServerRequest& /*request*/, HTTPServerResponse& response) override {
    response.sendFile(path_, "application/octet-stream");
  }

  std::string path_;
};

class Routes : public HTTPRequestHandlerFactory {
 public:
  explicit Routes(std::string root) : root_(std::move(root)) {}

 private:
  // Gives each request a new handler, which the server deletes after use. A null pointer makes
  // POCO answer with an error.
  HTTPRequestHandler* createRequestHandler(const HTTPServerRequest& request) override {
    const std::string& target = request.getURI();
    // The URI still has its query, so a prefix is compared: `/hello?` matches as well as `/hello`.
    if (target.starts_with("/hello")) return new Hello;
    const bool isFile = target.starts_with("/files/") && target.find("..") == std::string::npos;
    // The target is appended as it came, undecoded: with the root `/tmp/r`, `/files/small.bin`
    // becomes `/tmp/r/files/small.bin`.
    return isFile ? new StaticFile(root_ + target) : nullptr;
  }

  std::string root_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: poco_server ROOT\n";
    return 2;
  }
  // Without this, writing to a connection that the client has closed could end the whole process.
  std::signal(SIGPIPE, SIG_IGN);

  HTTPServerParams::Ptr settings = new HTTPServerParams;
  settings->setMaxThreads(threads);
  settings->setMaxQueued(backlog);
  settings->setKeepAlive(true);
  // Zero means no limit, so a connection is not closed after a number of requests.
  settings->setMaxKeepAliveRequests(0);

  // The server itself sets no-delay on each connection.
  Poco::ThreadPool pool(threads, threads);
  // Port 0 lets the system choose a free one, which is why the line below has to announce it.
  HTTPServer server(new Routes(argv[1]), pool, ServerSocket(SocketAddress("127.0.0.1", 0), backlog),
                    settings);
  server.start();
  // `std::endl` matters: output to a pipe is buffered, and a parent waiting for this line would
  // not see it without the flush.
  std::cout << "listening on http://127.0.0.1:" << server.port() << '/' << std::endl;
  // `start` has returned while the server's threads work, so the main thread must stay here:
  // returning would destroy the server.
  pause();
}
