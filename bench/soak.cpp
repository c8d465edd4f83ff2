// A plain and a TLS server under wrk, among clients that misbehave, while further servers come and go.
// It fails at a wrong answer to a client that behaves, and if anything is left over in the end.
//   soak SECONDS

#include <malloc.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "soak/site.hpp"
#include "soak/visitors.hpp"
#include "support/host.hpp"
#include "support/process.hpp"
#include "support/report.hpp"
#include "support/wrk.hpp"

// Only a sanitizer, which replaces the allocator, defines this.
extern "C" [[gnu::weak]] std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

using namespace quorvel;
using namespace quorvel::bench;
using Behaviours = std::vector<Visitor::Behaviour>;
using Clock = std::chrono::steady_clock;

const Behaviours polite{&Visitor::Browse, &Visitor::Upload, &Visitor::KeepSession, &Visitor::EarnErrorPage,
                        &Visitor::EarnRefusal};
const Behaviours rude{&Visitor::LeaveMidRequest, &Visitor::LeaveMidUpload, &Visitor::LeaveMidAnswer,
                      &Visitor::LeaveMidRecord, &Visitor::Babble};

/// Repeats activities side by side for a time, and on a slow machine until each has got something done.
class Crowd {
 public:
  /// Returns how much it has done.
  using Step = std::function<std::int64_t(unsigned turn)>;

  explicit Crowd(int seconds) : end_(Clock::now() + std::chrono::seconds(seconds)) {}

  void Add(const std::string& what, Step step) {
    activities_.push_back(std::async(std::launch::async, &Crowd::Repeat, this, what, std::move(step)));
  }

  /// Waits for the end, and returns a line on each activity. Throws if one has failed.
  std::string Finish() {
    std::string tallies;
    for (auto& activity : activities_) tallies += activity.get();
    return tallies;
  }

 private:
  std::string Repeat(const std::string& what, const Step& step) try {
    std::int64_t count = 0;
    for (unsigned turn = 0; !failed_ && (count == 0 || Clock::now() < end_); ++turn) {
      Verify(count > 0 || Clock::now() < end_ + std::chrono::minutes(1), "none at all");
      count += step(turn);
    }
    return "  " + std::to_string(count) + ' ' + what + '\n';
  } catch (const std::exception& failure) {
    failed_ = true;
    throw std::runtime_error(what + ": " + failure.what());
  }

  const Clock::time_point end_;
  std::atomic<bool> failed_ = false;
  std::vector<std::future<std::string>> activities_;
};

void Besiege(Crowd& crowd, const Site& site, int port, const std::shared_ptr<qvSSLContext>& context) {
  const std::string scheme = context ? "https" : "http";
  const std::string origin = scheme + "://127.0.0.1:" + std::to_string(port);
  const auto addWrk = [&](const std::string& what, bool reconnects, std::vector<const Site::Page*> pages) {
    crowd.Add(scheme + ": " + what, [=](unsigned turn) {
      const Site::Page& page = *pages[turn % pages.size()];
      return RunWrk(origin, {page.target, page.file, reconnects ? 2 : 8, reconnects}, 2).answers;
    });
  };
  addWrk("answers to wrk", false, {&site.hello, &site.small, &site.large});
  addWrk("answers to wrk on new connections", true, {&site.small, &site.hello});

  const auto addVisitors = [&](const std::string& what, const Behaviours& ways,
                               const std::shared_ptr<qvSSLContext>& tls) {
    crowd.Add(scheme + ": " + what, [=, &site](unsigned turn) {
      std::invoke(ways[turn % ways.size()], Visitor(site, port, tls));
      return 1;
    });
  };
  addVisitors("polite visits", polite, context);
  addVisitors("dripped requests", {&Visitor::Drip}, context);
  addVisitors("rude visits", rude, context);
  addVisitors("stalled uploads", {&Visitor::StallMidUpload}, context);
  addVisitors("stalled downloads", {&Visitor::StallMidAnswer}, context);
  if (context) addVisitors("broken handshakes", rude, nullptr);
}

/// Starts a server, and destroys it with one connection idle and others in every state.
void ServeBriefly(const Site& site, const std::shared_ptr<qvSSLContext>& context) {
  const test::TempDir logs;
  const auto log = QVTLOG().New();
  log->SetDir(logs.Path());
  const auto server = site.Start(context != nullptr, log);
  const auto connect = [&] { return Visitor(site, *server->LocalPort(), context); };

  Visitor idle = connect();
  idle.Greet();
  std::vector<std::future<void>> visits;
  for (const Visitor::Behaviour way : rude) visits.push_back(std::async(std::launch::async, way, connect()));
  server->Destroy();
  for (auto& visit : visits) visit.get();
}

/// Waits until `measure` is down to `limit`, and throws if that does not happen.
void ExpectAtMost(const std::string& what, std::size_t limit, const std::function<std::size_t()>& measure) {
  const bool settled = test::Eventually([&] { return measure() <= limit; });
  Verify(settled, what + ": " + std::to_string(measure()) + ", not " + std::to_string(limit));
}

std::size_t HeapInUse() {
  if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
  const auto heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

/// Returns what was done.
std::string Soak(const Site& site, int seconds) {
  const auto tls = site.certificates.ClientContext();
  const std::array servers{site.Start(false), site.Start(true)};
  const std::size_t descriptors = test::OpenDescriptors();

  Crowd crowd(seconds);
  Besiege(crowd, site, *servers[0]->LocalPort(), nullptr);
  Besiege(crowd, site, *servers[1]->LocalPort(), tls);
  crowd.Add("further servers", [&](unsigned turn) {
    ServeBriefly(site, turn % 2 == 0 ? tls : nullptr);
    return 1;
  });
  std::string tallies = crowd.Finish();

  // None of this may have to wait for the servers' end.
  for (const auto& server : servers)
    ExpectAtMost("connections", 0, [&] { return server->ActiveConnections(); });
  ExpectAtMost("descriptors", descriptors, test::OpenDescriptors);
  ExpectAtMost("temporary files", 0, [] { return test::TempFiles().size(); });
  for (const auto& server : servers) server->Destroy();
  return tallies;
}

void Run(int seconds) {
  const Site site;
  std::filesystem::current_path(site.root.Path());  // for the error log
  const test::TempDir temporary;
  const test::ScopedEnv temporaryVariable("TEMP", temporary.Path());
  std::size_t threads = 0;
  std::thread([&] { threads = test::RunningThreads() - 1; }).join();  // a sanitizer adds its own to the first

  // What a process sets up once is no leak: the debug information for the error page, and OpenSSL's tables.
  const auto first = site.Start(false);
  Visitor(site, *first->LocalPort(), nullptr).EarnErrorPage();
  first->Destroy();
  const std::size_t descriptors = test::OpenDescriptors();
  Soak(site, 1);
  ExpectAtMost("threads", threads, test::RunningThreads);
  const std::size_t heap = HeapInUse();

  std::cout << "soaking for " << seconds << " s" << std::endl;
  std::cout << Soak(site, seconds);
  constexpr std::size_t heapSlack = 256 * 1024;  // for the allocator's caches, and tables that have grown
  ExpectAtMost("threads", threads, test::RunningThreads);
  ExpectAtMost("descriptors", descriptors, test::OpenDescriptors);
  ExpectAtMost("bytes on the heap", heap + heapSlack, HeapInUse);
  std::cout << "soak: clean, with " << HeapInUse() / 1024 << " KiB on the heap after " << heap / 1024
            << " KiB\n";
}

}  // namespace

int main(int argc, char** argv) {
  const auto seconds = argc == 2 ? text::ParseDigits(argv[1]) : std::nullopt;
  if (!seconds) {
    std::cerr << "usage: soak SECONDS\n";
    return 2;
  }
  try {
    Run(static_cast<int>(*seconds));
  } catch (const std::exception& failure) {
    std::cerr << "soak: " << failure.what() << '\n';
    return 1;
  }
}
