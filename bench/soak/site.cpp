/*
 * Publishes the soak's pages in a temporary directory, registers the functions that its clients
 * call, and starts servers on both. Each function reaches its request through the worker thread
 * that runs it, and the only thing kept between calls is the count, which lives in the session.
 */
#include "soak/site.hpp"

#include <stdexcept>
#include <utility>

#include "quorvel/host/functions.hpp"
#include "quorvel/payload/payload.hpp"

#include "support/peer.hpp"
#include "support/report.hpp"

namespace quorvel::bench {
namespace {

constexpr auto greeting = "Hello, world!";

qvHTTPThread& Worker() { return *ThreadObject<qvHTTPThread>(); }

void Count() {
  const Value previous = Worker().GetCargo("count");
  const auto count = previous.isNil() ? 1 : previous.AsInteger() + 1;
  Worker().SetCargo("count", count);
  Worker().HTTPResponse.Content = std::to_string(count);
}

// For one connection only: on a busy machine, a client that behaves can be silent for seconds too.
void Hurry() {
  constexpr Milliseconds timeout = 300;
  Worker().RecvTimeout(timeout);
  Worker().SendTimeout(timeout);
}

// A payload's first value is the path of a file, so that file is read for the answer before the
// payload is erased. Without a payload, the body goes back as text.
void Echo() {
  qvHTTPThread& worker = Worker();
  if (const auto upload = worker.HTTPRequest.Content.As<qvPayload>()) {
    worker.HTTPResponse.Content = test::ReadFile(upload->List.at(0).value.AsText());
    upload->Erase();
  } else {
    worker.HTTPResponse.Content = worker.HTTPRequest.Content.TakeText();
  }
}

}  // namespace

Site::Site()
    : hello{"/hello?", greeting, root.Write("greeting", greeting)},
      small(Publish("small.bin", test::Noise(1024))),
      large(Publish("large.bin", test::Noise(mebibyte))),
      prose(Publish("prose.html", std::string(100'000, 'q'))) {
  RegisterFunction("WEB_HELLO", [] { Worker().HTTPResponse.Content = greeting; });
  RegisterFunction("WEB_COUNT", Count);
  RegisterFunction("WEB_LEAVE", [] { Worker().CloseSession(); });
  RegisterFunction("WEB_FAIL", [] { throw std::runtime_error("as requested"); });
  RegisterFunction("WEB_HURRY", Hurry);
  RegisterFunction("WEB_ECHO", Echo);
}

// The file is written before `content` moves into the page, since it would be written empty
// afterwards.
Site::Page Site::Publish(const std::string& name, std::string content) const {
  std::string file = root.Write(name, content);
  return {'/' + name, std::move(content), std::move(file)};
}

std::shared_ptr<qvHTTPServer> Site::Start(bool secure, const std::shared_ptr<qvTLog>& log) const {
  // Port 0 lets the system choose, so servers can run side by side; callers ask `LocalPort` for
  // the result.
  auto server = QVHTTPSERVER().New(test::loopback, 0, secure ? certificates.ServerContext() : nullptr);
  server->RootDir(root.Path());
  server->SetBacklog(512);
  server->CompressLevel = 1;
  // This has to let through the 200,000 bytes of a polite upload, yet refuse the mebibyte that
  // `EarnRefusal` sends.
  server->MaxRequestLength = 1000;
  server->TLog = log;
  Verify(server->Start() && server->LocalPort(), "a server starts");
  return server;
}

}  // namespace quorvel::bench
