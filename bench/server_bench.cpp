// wrk against examples/web_server and against the servers in peers/, and what the server holds under load.

#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "quorvel/quorvel.hpp"

#include "support/certificates.hpp"
#include "support/http_answer.hpp"
#include "support/process.hpp"
#include "support/report.hpp"
#include "support/wrk.hpp"

namespace {

using namespace quorvel;
using namespace quorvel::bench;

// The peers send this same text, so one expected body serves for every contender; a change here
// has to be made in them too.
constexpr auto greeting = "Hello, world!";

/// A server in a process of its own, which announces its address.
class Contender {
 public:
  Contender(std::string title, test::Command command)
      : name(std::move(title)), process_(Built(std::move(command))) {
    origin = text::Cut(process_.AwaitLine("listening on "), "listening on ").after;
    origin.pop_back();
  }

  double Memory() const { return ResidentMemory(std::to_string(process_.Id())); }
  double Descriptors() const {
    // Linux lists one entry here for each descriptor the process has open.
    return static_cast<double>(test::ListDir("/proc/" + std::to_string(process_.Id()) + "/fd").size());
  }

  std::string name;
  std::string origin;

 private:
  static test::Command Built(test::Command command) {
    // Callers give only the program's name as the first word; it becomes a path here, before
    // `process_` starts it.
    command.front() = test::ProgramPath(command.front());
    return command;
  }

  test::Process process_;
};

Contender Example(const test::TempDir& root, test::Command options = {}) {
  // Goes in front of the caller's options, so that the program name comes first: `web_server
  // --port 0 --root R --cert C --key K`.
  options.insert(options.begin(), {"web_server", "--port", "0", "--root", root.Path()});
  return {"Quorvel", std::move(options)};
}

struct Row {
  std::string work;
  Load load;
  double target = 1;
  int mebibytesEach = 0;  ///< If set, the row shows MiB/s in place of requests/s.
  int seconds = 1;        ///< More where a second holds only a few requests.
};

/// Measures the servers in turn, and holds the first against the fastest of the others.
void Compare(const Row& row, const std::vector<const Contender*>& servers) {
  std::vector<std::function<double()>> runs;
  for (const Contender* server : servers) {
    runs.emplace_back([&row, server] {
      // A row in MiB/s multiplies answers by their size: 100 answers of 16 MiB in a second are
      // 1,600 MiB/s. A row that leaves `mebibytesEach` at 0 is multiplied by 1 and stays in
      // requests/s.
      return RunWrk(server->origin, row.load, row.seconds).Rate() * std::max(row.mebibytesEach, 1);
    });
  }
  const std::vector<double> rates = Medians(runs, 3);
  // Skips the first rate, which is ours, so the list needs at least one peer. Rates are in the
  // order of `servers`, so the position found also gives the peer's name.
  const auto fastest = std::max_element(rates.begin() + 1, rates.end());
  // A rate of zero would let the comparison succeed against a peer that does not work.
  Verify(*fastest > 0, "a peer answers");
  ReportRate("HTTP server, " + row.work, row.mebibytesEach > 0 ? "MiB/s" : "requests/s", rates.front(),
             servers[fastest - rates.begin()]->name, *fastest, row.target);
}

void CompareInTheClear(const test::TempDir& root, const Load& hello) {
  // The three servers start once and stay up through all rows. Those not being measured sit idle,
  // since the runs go one after another.
  const Contender ours = Example(root);
  const Contender httplib("cpp-httplib", {"httplib_server", root.Path()});
  const Contender poco("POCO", {"poco_server", root.Path()});
  const std::vector<Row> rows{
      {"small dynamic answer, 32 connections", hello, 1.2},
      {"1 KiB file, 32 connections", {"/files/small.bin", root / "files/small.bin"}, 1.1},
      {"16 MiB file, 4 connections", {"/files/large.bin", root / "files/large.bin", 4}, 1.2, 16},
      {"a new connection for each request, 4 at a time", {hello.target, hello.expected, 4, true}, 1.0},
      {"64 MiB POST into memory", {"/hello", hello.expected, 1, false, root / "upload"}, 1.5, 64, 2},
  };
  for (const Row& row : rows) Compare(row, {&ours, &httplib, &poco});
  // Only the two: the POCO peer has no route for `/streamed.bin`.
  Compare(
      {"16 MiB file, which the peer streams by hand", {"/streamed.bin", root / "streamed.bin", 4}, 1.0, 16},
      {&ours, &httplib});
}

void CompareOverTls(const test::TempDir& root, const Load& hello) {
  const test::Certificates certificates;
  const auto& [certificate, key] = certificates.server;
  // The certificate and its key are passed to both contenders, so the two handshakes use the same
  // kind of key.
  const Contender ours = Example(root, {"--cert", certificate, "--key", key});
  const Contender httplib("cpp-httplib", {"httplib_server", root.Path(), certificate, key});
  Compare({"small answer over TLS, 32 connections", hello, 1.1}, {&ours, &httplib});
}

void ReportGrowth(const test::TempDir& root, const Load& hello) {
  const Contender ours = Example(root);
  // Taken before any load, because a server without clients should come back to this number.
  // Memory gets its baseline later, after the first round, so that what the workers allocate once
  // is not counted as growth.
  const double descriptors = ours.Descriptors();
  // One round mixes the dynamic answer, the file and connections that serve a single request, so
  // that a leak in any of these paths adds up. It returns the answers of all three.
  const auto serveEveryKind = [&] {
    return RunWrk(ours.origin, hello).answers +
           RunWrk(ours.origin, {"/files/small.bin", root / "files/small.bin"}).answers +
           RunWrk(ours.origin, {hello.target, hello.expected, 4, true}).answers;
  };
  serveEveryKind();  // fills the pool of workers
  const double memory = ours.Memory();
  // Counts answers and not rounds, so a faster server does fewer rounds; the last one may go past
  // the million.
  for (std::int64_t answers = 0; answers < 1'000'000;) answers += serveEveryKind();

  Sleep(20);  // for the workers to see that their clients have gone
  ReportLimit("HTTP server, growth of memory over a million requests", "MiB", ours.Memory() - memory, 1);
  // A limit of 0 allows not even one descriptor left open.
  ReportLimit("HTTP server, growth of descriptors over a million requests", "",
              ours.Descriptors() - descriptors, 0);
}

/// What the process grows by for each connection that has had an answer and stays open, in KiB.
double MemoryPerConnection(int port, int connections) {
  // Holds every connection until the function returns, so that all are still open when memory is
  // read. Client and server share this process, so the figure includes the clients' side.
  std::vector<test::RawConnection> clients;
  // Keeps the vector from moving its elements, and from allocating a bigger block, while memory is
  // being measured.
  clients.reserve(connections);
  ResetPeakMemory();
  const double before = ResidentMemory();
  while (std::ssize(clients) < connections) {
    auto& client = clients.emplace_back(test::RawConnection::To(port));
    Verify(test::Exchange(client, test::Request("GET /hello?")).body == greeting, "the greeting");
  }
  // `ResidentMemory` counts in MiB, hence the 1024: growth of 50 MiB over 1,000 connections is
  // 51.2 KiB for each.
  return (ResidentMemory() - before) * 1024 / connections;
}

// The example keeps the default limit of 64 connections, so this server runs here.
void ReportCrowd(const Load& hello) {
  constexpr int crowd = 1000;
  rlimit descriptors{};
  getrlimit(RLIMIT_NOFILE, &descriptors);
  // Raises the soft limit to the hard one, which needs no privilege. Both ends of 1,000
  // connections are in this process, so it needs over 2,000 descriptors, where a soft limit of
  // 1,024 is common.
  descriptors.rlim_cur = descriptors.rlim_max;
  setrlimit(RLIMIT_NOFILE, &descriptors);

  RegisterFunction("WEB_HELLO", [] { ThreadObject<qvHTTPThread>()->HTTPResponse.Content = greeting; });
  const auto server = QVHTTPSERVER().New(test::loopback, 0);
  server->MaxConnections = crowd;
  // The backlog leaves room for clients that connect faster than the server accepts.
  server->SetBacklog(2 * crowd);
  Verify(server->Start(), "the server starts");
  // The port was given as 0, so the real one is known only once the server has started.
  const int port = server->LocalPort().value();
  ReportLimit("HTTP server, resident memory for each of 1,000 open connections", "KiB",
              MemoryPerConnection(port, crowd), 64);

  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const auto rateAt = [&](int connections) {
    // `connections` is captured by value, since it is gone when `Medians` runs the closure; the
    // rest is captured by reference and outlives the call.
    return [&, connections] { return RunWrk(origin, {hello.target, hello.expected, connections}, 2).Rate(); };
  };
  const std::vector<double> rates = Medians({rateAt(crowd), rateAt(hello.connections)}, 3);
  // The server is its own yardstick here: with 1,000 connections it should keep at least half of
  // its rate at 32.
  ReportRate("HTTP server, small dynamic answer, 1,000 connections", "requests/s", rates[0], "itself at 32",
             rates[1], 0.5);
  server->Destroy();
}

}  // namespace

int main() try {
  const test::TempDir root;
  root.Write("files/small.bin", test::Noise(1024));
  root.Write("files/large.bin", test::Noise(16 * mebibyte));
  root.Write("streamed.bin", test::Noise(16 * mebibyte));
  root.Write("upload", test::Noise(64 * mebibyte));
  // `Load` takes the expected body as a file, so the greeting is written to one and its path
  // passed on.
  const Load hello{"/hello?", root.Write("greeting", greeting)};

  CompareInTheClear(root, hello);
  CompareOverTls(root, hello);
  ReportGrowth(root, hello);
  ReportCrowd(hello);
} catch (const std::exception& failure) {  // so that the large files are removed
  // The directory was a local of the try block, so it is already destroyed when this runs. An
  // exception that nobody caught might end the program without that.
  std::cerr << "server_bench: " << failure.what() << '\n';
  return 1;
}
