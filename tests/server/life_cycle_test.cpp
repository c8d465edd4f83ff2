// The pool of an HTTP server, and the ways in which the server ends.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "host/clock_control.hpp"
#include "server/fixture.hpp"
#include "support/process.hpp"

namespace quorvel::test {
namespace {

class LifeCycle : public HTTPServerTest {
 protected:
  [[nodiscard]] bool PoolReaches(std::size_t size) {
    return Eventually([&] { return server->ThreadPool().size() == size; });
  }
  // All clients stay open until the last one has its answer, so no worker falls free early and
  // each connection needs one of its own. They then leave together: a size of 3 gives three
  // workers at once, and then a pool of three.
  void FillPool(std::size_t size) {
    std::vector<RawConnection> clients;
    while (clients.size() < size) Exchange(clients.emplace_back(Connect()), Request("GET /hello?"));
    clients.clear();
    ASSERT_TRUE(PoolReaches(size));
  }
  // Needs an open connection, as at(0) throws on an empty list. Waiting for Terminated makes sure
  // that Stop is under way before the test goes on. The future comes from std::async, so its
  // destructor blocks until Stop returns: let the connections end before it goes out of scope.
  std::future<bool> StopInBackground() {
    const auto worker = server->ClientList().at(0);
    auto stopped = std::async(std::launch::async, [&] { return server->Stop(0); });
    EXPECT_TRUE(Eventually([&] { return worker->Terminated.load(); }));
    return stopped;
  }
  // A sanitizer starts a thread of its own along with the first.
  static std::size_t ThreadsAtRest() {
    // Counting from inside a second thread makes the sanitizer's thread exist already. With the
    // main thread and one sanitizer thread the count is 3, and 2 is returned.
    std::size_t withOneMore = 0;
    std::thread([&] { withOneMore = RunningThreads(); }).join();
    return withOneMore - 1;
  }
};

TEST_F(LifeCycle, TheOldestPooledWorkerGetsTheNextConnection) {
  RegisterFunction("WEB_WHO", [] { Worker().HTTPResponse.Content = std::to_string(ThreadID()); });
  FillPool(3);
  for (const auto& worker : server->ThreadPool()) {
    EXPECT_EQ(Ask("GET /who?").body, std::to_string(worker->ThreadID()));
    // The worker must be back in the pool before the next request, or the order under test would
    // depend on timing.
    ASSERT_TRUE(PoolReaches(3));
  }

  // A pooled worker whose thread has ended keeps its turn: it is expected to be started again for
  // the next connection.
  const auto stopped = server->ThreadPool().front();
  EXPECT_TRUE(stopped->Stop());
  EXPECT_EQ(Ask("GET /who?").body, std::to_string(stopped->ThreadID()));
}

TEST_F(LifeCycle, NothingOfAConnectionReachesTheNext) {
  server->MaxConnections = 1;
  server->onPOST = [](qvHTTPThread& worker) { worker.Cargo = "left over"; };
  server->onGET = [](qvHTTPThread& worker) {
    worker.HTTPResponse.Content = worker.HTTPRequest.Path() + Var2Char(worker.Cargo);
  };
  auto first = Connect();
  // Both requests go out in one piece, but the first closes the connection, so the second may stay
  // behind in the worker's buffer.
  Exchange(first, Request("POST /", "Connection: close\r\n") + Request("GET /smuggled?"));
  first.Close();
  // A request left in the buffer would answer with "/smuggled" in front, and a Cargo that survived
  // would give "/ownleft over".
  EXPECT_EQ(Ask("GET /own?").body, "/ownNIL");
}

TEST_F(LifeCycle, ManyClientsShareFewWorkersAndLeaveNothingOpen) {
  server->MaxConnections = 3;
  server->SleepTime = anHour;
  Port();
  const std::size_t descriptors = OpenDescriptors();
  {
    // The destructors of the threads join at the end of this block, so all requests are done
    // before the counts below: 8 clients with 50 connections each make 400.
    std::vector<std::jthread> clients(8);
    for (auto& client : clients) {
      client = std::jthread([&] {
        for (int i = 0; i < 50; ++i)
          EXPECT_EQ(Ask("GET /hello?", i % 2 ? "Connection: close\r\n" : "").body, "hello");
      });
    }
  }
  ASSERT_TRUE(BecomesIdle());
  EXPECT_EQ(server->ConnectCount, 400);
  EXPECT_LE(server->ThreadPool().size(), 3U);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(LifeCycle, StopEndsIdleConnectionsAndKeepsThePool) {
  server->RecvTimeout(0);
  FillPool(3);
  auto silent = Connect();
  auto keptAlive = Connect();
  // The stray line end begins no request. The connection still counts as idle, and Stop has to
  // close it without another answer.
  Exchange(keptAlive, Request("POST /hello", "", "body") + "\r\n");
  const auto pooled = server->ThreadPool().at(0);

  EXPECT_TRUE(server->Stop(0));
  EXPECT_EQ(silent.ReadToEnd(), "");
  EXPECT_EQ(keptAlive.ReadToEnd(), "");
  EXPECT_TRUE(pooled->active());
  EXPECT_EQ(Ask("GET /hello?").body, "hello");
}

TEST_F(LifeCycle, StopLetsARequestBeReceivedAndAnswered) {
  auto client = Connect();
  client.Send(Request("POST /hello", "Content-Length: 4\r\nExpect: 100-continue\r\n"));
  // The interim answer proves that the worker has read the head and now waits for the four bytes
  // of the body, so Stop meets a request half received.
  ASSERT_EQ(ReadHead(client).status, 100);
  auto stopped = StopInBackground();

  const Answer answer = Exchange(client, "body");
  EXPECT_EQ(answer.body, "hello");
  EXPECT_EQ(answer.Header("Connection"), "Close");
  EXPECT_TRUE(stopped.get());
}

TEST_F(LifeCycle, StopDoesTheSameOverTls) {
  UseTls();
  server->RecvTimeout(0);
  // A megabyte keeps the worker sending for a while after Stop has begun, so an answer cut short
  // would show.
  const std::string content = Noise(1 << 20);
  const std::string file = dir.Write("large", content);
  server->onPOST = [file](qvHTTPThread& worker) { worker.SendFile(file); };
  const auto busy = ConnectSecurely(*certificates, Port());
  busy->Send(Request("POST /", "Content-Length: 4\r\nExpect: 100-continue\r\n"));
  ASSERT_THAT(busy->RecvLine("\r\n\r\n").value_or(""), StartsWith("HTTP/1.1 100"));
  auto withoutHandshake = Connect();
  const auto idle = ConnectSecurely(*certificates, Port());
  auto stopped = StopInBackground();

  EXPECT_EQ(ReadToEnd(*idle), "");
  // What arrives here does not matter, only that the read ends: this client never began its
  // handshake.
  withoutHandshake.ReadToEnd();
  busy->Send("body");
  EXPECT_TRUE(ReadToEnd(*busy).ends_with(content));
  EXPECT_TRUE(stopped.get());
}

TEST_F(LifeCycle, StopEndsTheHandshakeBeforeAConnectHook) {
  UseTls();
  server->RecvTimeout(0);
  server->onConnect = [](ServerWorker&) { ADD_FAILURE(); };
  const auto silent = Connect();
  // Stop must find the connection already accepted, or the test would pass without a handshake to
  // end.
  ASSERT_TRUE(Eventually([&] { return server->ConnectCount == 1; }));
  EXPECT_TRUE(server->Stop(0));
  EXPECT_EQ(server->ActiveConnections(), 0U);
}

TEST_F(LifeCycle, DestroyLeavesNoThread) {
  const std::size_t threads = ThreadsAtRest();
  FillPool(4);
  const auto workers = server->ThreadPool();
  // One of the four workers now serves this connection while the rest are pooled, so Destroy has
  // to end both kinds.
  auto idle = Connect();
  Exchange(idle, Request("GET /hello?"));

  EXPECT_TRUE(server->Destroy());
  for (const auto& worker : workers) EXPECT_FALSE(worker->active());
  // The thread count is polled, because a thread can still be leaving the system when its worker
  // no longer counts as active.
  EXPECT_TRUE(Eventually([&] { return RunningThreads() == threads; }));
}

TEST_F(LifeCycle, DestroyWaitsAMinuteInAllForWorkersThatDoNotEnd) {
  Gate gate;
  server->onGET = [&](qvHTTPThread&) { gate.Pass(); };
  auto first = Connect();
  auto second = Connect();
  first.Send(Request("GET /?"));
  second.Send(Request("GET /?"));
  gate.AwaitArrivals(2);
  const auto workers = server->ClientList();
  auto destroyed = std::async(std::launch::async, [&] { return server->Destroy(); });
  // Both flags must be up before the clock moves, so that the wait of Destroy covers both workers.
  ASSERT_TRUE(Eventually([&] { return workers.at(0)->Terminated && workers.at(1)->Terminated; }));

  // One step just past 60,000 ms has to be enough for two stuck workers. A minute for each would
  // need 120,000 ms, and Destroy would still be waiting.
  AdvanceClock(60'001);
  EXPECT_TRUE(
      Eventually([&] { return destroyed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  // The gate opens only now, so it was the clock and not the end of the workers that let Destroy
  // return.
  gate.Open();
}

TEST_F(LifeCycle, AWorkerThatOnceStoppedItsServerIsWaitedForLater) {
  Gate gate;
  std::atomic<qvHTTPThread*> waiting = nullptr;
  server->onGET = [&](qvHTTPThread& worker) {
    const std::string& path = worker.HTTPRequest.Path();
    if (path == "/wait") {
      waiting = &worker;
      gate.Pass();
    } else if (path == "/stop") {
      server->Stop(0);
      // On the first request waiting is still null, which counts as "waited". Later the answer
      // shows whether the other worker was still running when Stop returned.
      worker.HTTPResponse.Content = waiting && waiting.load()->active() ? "did not wait" : "waited";
    }
  };
  EXPECT_EQ(Ask("GET /stop?").body, "waited");
  ASSERT_TRUE(PoolReaches(1));

  // The same worker, started again, takes the next connection.
  auto waiter = Connect();
  waiter.Send(Request("GET /wait?"));
  gate.AwaitArrivals();
  auto stopper = Connect();
  stopper.Send(Request("GET /stop?"));
  // Opening the gate before Stop has reached the waiting worker would let that worker end by
  // itself, and the answer would prove nothing.
  ASSERT_TRUE(Eventually([&] { return waiting.load()->Terminated.load(); }));
  gate.Open();
  EXPECT_EQ(ReadAnswer(stopper).body, "waited");
}

TEST_F(LifeCycle, DroppingAStoppedServerEndsAndFreesItsWorkers) {
  FillPool(2);
  const std::weak_ptr<ServerWorker> worker = server->ThreadPool().front();
  const std::weak_ptr<qvServer> dropped = server;
  // Stop leaves the pooled workers running, so it is the loss of the last reference that must end
  // them.
  server->Stop();
  server = QVHTTPSERVER().New(loopback, 0);
  EXPECT_TRUE(Eventually([&] { return dropped.expired() && worker.expired(); }));
}

TEST_F(LifeCycle, HandlersCanEndTheirServerAndStillAnswer) {
  Gate gate;
  server->onGET = [&](qvHTTPThread& worker) {
    // The gate lets both handlers call Stop at about the same time. Each would wait for the other
    // for good if Stop waited for workers that are themselves stopping the server.
    gate.Pass();
    server->Stop(0);
    worker.HTTPResponse.Content = "stopped";
  };
  auto first = Connect();
  auto second = Connect();
  first.Send(Request("GET /?"));
  second.Send(Request("GET /?"));
  gate.AwaitArrivals(2);
  gate.Open();
  EXPECT_EQ(ReadAnswer(first).body, "stopped");
  EXPECT_EQ(ReadAnswer(second).body, "stopped");
  server->Destroy();

  server->onGET = [&](qvHTTPThread& worker) {
    worker.HTTPResponse.Content = server->Destroy() ? "gone" : "";
  };
  EXPECT_EQ(Ask("GET /?").body, "gone");
}

TEST_F(LifeCycle, TheProcessMayExitWhileItServes) {
  // In this style the child process runs the test binary anew instead of going on from a fork,
  // which would carry over only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto exitUnderLoad = [&] {
    auto idle = Connect();
    // The detached thread holds a reference of its own, so it waits on a live server while the
    // process exits.
    std::thread([running = server] { running->Synchronize(0); }).detach();
    auto busy = Connect();
    Exchange(busy, Request("GET /hello?"));
    // None of these answers is read, so a worker is likely to be in the middle of its work when
    // exit runs.
    for (int i = 0; i < 200; ++i) busy.Send(Request("GET /hello?"));
    std::exit(0);
  };
  EXPECT_EXIT(exitUnderLoad(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvel::test
