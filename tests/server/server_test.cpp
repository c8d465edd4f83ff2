/*
 * Runs servers on the loopback address and drives them with raw sockets, to check how connections
 * are accepted, limited, refused and ended, and how a server recovers from errors. Accepting and
 * serving happen on other threads, so the tests poll counters until they reach a value, or hold a
 * thread at a gate to fix the order of events. Connect() starts the server if needed, so limits
 * and worker classes are set before it is first called. Tests about sessions set the clock and
 * move it by hand.
 */
#include "quorvel/server/server.hpp"

#include <sys/resource.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "quorvel/foundation/error_codes.hpp"

#include "host/clock_control.hpp"
#include "server/fixture.hpp"

namespace quorvel::test {
namespace {

class Server : public testing::Test {
 protected:
  // With so long a sleep, a server that noticed changes only on its timer would make a test hang.
  // Tests that need the timed retry lower it to 1.
  Server() { server->SleepTime = anHour; }
  ~Server() override { server->Destroy(); }

  // The server is made with port 0, which lets the system choose. The number is therefore known
  // only once it listens, and is asked for on each call because a restart may change it.
  int Port() {
    if (!server->active()) server->Start();
    return server->LocalPort().value();
  }
  RawConnection Connect() { return RawConnection::To(Port()); }
  // A full round trip, so a true result also proves that a worker has taken this connection.
  static bool Echoes(RawConnection& client) { return client.Send("abc") && client.Read(3) == "abc"; }

  std::shared_ptr<qvServer> server = QVSERVER().New(loopback, 0);
};

TEST_F(Server, EchoesUntilTheClientLeaves) {
  std::atomic<int> ended = 0;
  server->atEnd = [&] { ++ended; };
  auto client = Connect();
  EXPECT_TRUE(Echoes(client));
  EXPECT_TRUE(Echoes(client));
  EXPECT_EQ(server->ActiveConnections(), 1U);
  EXPECT_EQ(server->ConnectCount, 1);
  EXPECT_EQ(qvSocket::InetNtoA(server->ClientList().at(0)->RemoteAddr()), loopback);

  client.Close();
  EXPECT_TRUE(Eventually([&] { return server->ActiveConnections() == 0; }));
  EXPECT_EQ(ended, 1);
  EXPECT_THAT(server->ThreadPool(), IsEmpty());
  // The hook refers to a local variable, so the server must end before the test body returns; the
  // fixture's destructor would come too late.
  server->Destroy();
}

TEST_F(Server, IsNamedAfterItsDefaultPort) {
  // Without a port, the presence of a context picks the default: 23 turns into 992, and 80 into
  // 443.
  const auto context = QVSSLCONTEXT().New(SSLMethod::Server);
  EXPECT_EQ(QVSERVER().New(loopback)->name(), "qvServer:23");
  EXPECT_EQ(QVSERVER().New(loopback, std::nullopt, context)->name(), "qvServer:992");
  EXPECT_EQ(QVHTTPSERVER().New(loopback)->name(), "qvHTTPServer:80");
  EXPECT_EQ(QVHTTPSERVER().New(loopback, std::nullopt, context)->name(), "qvHTTPServer:443");
}

TEST_F(Server, SaysWhyItCannotListen) {
  // The port is already taken by the running server, and the failure is kept in ErrorCode instead
  // of being thrown. Starting the rival tries again, and its thread has to end with the same code.
  const auto rival = QVHTTPSERVER().New(loopback, Port());
  EXPECT_EQ(rival->ErrorCode, WSAEADDRINUSE);
  rival->Start();
  EXPECT_TRUE(rival->Synchronize(0));
  EXPECT_EQ(rival->ErrorCode, WSAEADDRINUSE);
  EXPECT_TRUE(rival->Stop());
}

TEST_F(Server, StopsRightAfterStartAndStartsAgain) {
  // Many rounds let Stop meet the new thread at different points of its start. None of them may be
  // reported as an error or leave a listening handle behind.
  server->onError = [](qvSocket&, int code, bool) { ADD_FAILURE() << code; };
  for (int round = 0; round < 100; ++round) {
    ASSERT_TRUE(server->Start());
    ASSERT_TRUE(server->Stop(0));
    ASSERT_FALSE(server->active());
    ASSERT_EQ(server->Handle(), -1);
  }
  auto client = Connect();
  EXPECT_TRUE(Echoes(client));
  client.Close();
  EXPECT_TRUE(Eventually([&] { return server->ActiveConnections() == 0; }));
}

TEST_F(Server, StopClosesEchoConnections) {
  auto client = Connect();
  ASSERT_TRUE(Echoes(client));
  EXPECT_TRUE(server->Stop());
  EXPECT_EQ(server->ActiveConnections(), 0U);
  EXPECT_EQ(client.ReadToEnd(), "");
}

TEST_F(Server, AFreedPlaceIsTakenAtOnce) {
  server->MaxConnections = 1;
  auto first = Connect();
  ASSERT_TRUE(Echoes(first));
  auto second = Connect();
  second.Send("waiting");
  ASSERT_TRUE(Echoes(first));
  // The system completes the second connection on the client's side, and its data waits there, but
  // the server must not have taken it yet.
  EXPECT_EQ(server->ConnectCount, 1);

  first.Close();
  EXPECT_EQ(second.Read(7), "waiting");
  EXPECT_TRUE(server->Stop(0));  // from the wait for a place
}

TEST_F(Server, ASilentClientBeyondTheLimitHoldsUpNobody) {
  server->MaxConnections = 1;
  server->SleepTime = 1;
  server->onMaxConnect = "busy";
  auto served = Connect();
  ASSERT_TRUE(Echoes(served));

  auto silent = Connect();
  auto talking = Connect();
  // Nobody wants this data, yet it must not cost the client its answer: closing a socket with
  // unread input can reset the connection and discard what was sent.
  talking.Send(std::string(100000, 'x'));
  EXPECT_EQ(talking.ReadToEnd(), "busy");
  EXPECT_EQ(silent.ReadToEnd(), "busy");
  EXPECT_EQ(server->ConnectCount, 1);
}

TEST_F(Server, ARefusedClientGivesUpItsPlaceWithItsAnswer) {
  server->MaxConnections = 1;
  server->onMaxConnect = "busy";
  auto served = Connect();
  ASSERT_TRUE(Echoes(served));
  auto refused = Connect();
  refused.Send("hello");
  EXPECT_EQ(refused.Read(4), "busy");
  // The refused client has not closed its side, but it no longer counts: the 1 is the served
  // connection.
  EXPECT_EQ(server->ActiveConnections(), 1U);

  served.Close();
  ASSERT_TRUE(Eventually([&] { return server->ActiveConnections() == 0; }));
  auto next = Connect();
  EXPECT_TRUE(Echoes(next));
}

// Made beyond the limit, it gives up its place at once, as a refusal that is answered before the server's
// thread goes on; it holds that thread until the test has let the served connection end too.
class PromptlyRefusedWorker : public qvSocketThread {
 public:
  using qvSocketThread::qvSocketThread;
  // The server creates the workers itself, so the gate cannot be passed to a constructor. It must
  // be set before a connection is refused.
  static inline Gate* refusing = nullptr;

 protected:
  void Created() override {
    qvSocketThread::Created();
    const auto server = std::dynamic_pointer_cast<qvServer>(Parent());
    // The count already includes this worker. With a limit of 1, the served one sees 1 and
    // returns, and the refused one sees 2 and goes on.
    if (!server || server->ActiveConnections() <= server->MaxConnections) return;
    SetParent(nullptr);
    refusing->Pass();
  }
};

TEST_F(Server, APlaceFreedWhileARefusalGoesOutIsTaken) {
  Gate refusing;
  PromptlyRefusedWorker::refusing = &refusing;
  server->WorkerClass = ClassOf<PromptlyRefusedWorker>();
  server->MaxConnections = 1;
  server->onMaxConnect = "busy";
  auto served = Connect();
  ASSERT_TRUE(Echoes(served));
  auto refused = Connect();
  refused.Send("hello");

  // The served connection may end only while the server's thread is held here. The server then
  // learns of the free place after the fact, and must not sleep on as if it were still full.
  refusing.AwaitArrivals();
  served.Close();
  ASSERT_TRUE(Eventually([&] { return server->ActiveConnections() == 0; }));
  refusing.Open();
  EXPECT_EQ(refused.Read(4), "busy");
  auto next = Connect();
  EXPECT_TRUE(Echoes(next));
}

TEST_F(Server, AHookCanAnswerBeyondTheLimit) {
  // With no place at all, even the first connection goes to the hook.
  server->MaxConnections = 0;
  server->onMaxConnect = [](ServerWorker& worker) {
    // Compares the object of the current thread with the worker, to show that the hook runs on the
    // worker's own thread and not on the server's.
    worker.Send(ThreadObject() == &worker ? "own" : "other");
  };
  EXPECT_EQ(Connect().ReadToEnd(), "own");
}

TEST_F(Server, OnConnectReplacesTheWorkersLoop) {
  server->onConnect = [](ServerWorker& worker) {
    // RecvLine keeps the line end, which is why the client gets "ABC" with its line end back.
    worker.Send(text::Upper(worker.RecvLine().value_or("")));
    throw std::runtime_error("ends this connection only");
  };
  for (int round = 0; round < 2; ++round) {
    auto client = Connect();
    client.Send("abc\r\n");
    EXPECT_EQ(client.ReadToEnd(), "ABC\r\n");
  }
}

TEST_F(Server, OverTlsNothingIsServedWithoutAHandshake) {
  const Certificates certificates;
  for (const bool withHook : {false, true}) {
    server = QVSERVER().New(loopback, 0, certificates.ServerContext());
    if (withHook)
      server->onConnect = [](ServerWorker& worker) { worker.Send(worker.Recv().value_or("none")); };
    auto plain = Connect();
    plain.Send("this is no handshake");
    // The echo loop would return the word "handshake", and the hook would send its text or "none".
    // Other bytes are allowed, as TLS may answer with an alert.
    EXPECT_THAT(plain.ReadToEnd(), Not(testing::AnyOf(HasSubstr("handshake"), HasSubstr("none"))));

    const auto secure = ConnectSecurely(certificates, Port());
    secure->Send("abc");
    EXPECT_EQ(secure->Recv(), "abc");
    server->Destroy();
  }
}

// Fails on the server's thread when it is made for the first time.
class MoodyWorker : public qvSocketThread {
 public:
  MoodyWorker(const std::shared_ptr<qvSocket>& parent, SocketHandle handle) : qvSocketThread(parent, handle) {
    static std::atomic<bool> failed = false;
    // exchange returns the old value, so just the first worker raises and later ones are made
    // normally.
    if (!failed.exchange(true)) Raise(BaseError("not now"));
  }

 protected:
  void Execute() override {
    // Reports the timeout that this worker was given, so the client can tell whether the setting
    // outlived the new start of listening.
    Send(std::to_string(RecvTimeout()));
    Stop();
  }
};

TEST_F(Server, ListensAnewWithItsTimeoutsAfterARuntimeError) {
  // A fixed port is needed, as the client must find the server under the same number after it
  // listens anew.
  const int port = ReservePort();
  server = QVSERVER().New(loopback, port);
  server->WorkerClass = ClassOf<MoodyWorker>();
  server->SleepTime = 1;
  server->RecvTimeout(4000);
  EXPECT_EQ(Connect().ReadToEnd(), "");

  EXPECT_TRUE(Eventually([&] {
    // Each attempt takes a new socket, since connecting fails as long as the server is not
    // listening again.
    const auto client = QVSOCKET().New();
    return client->Connect(loopback, port) && client->Recv() == "4000";
  }));
  EXPECT_EQ(server->ConnectCount, 1);
}

class UnfinishedWorker : public qvSocketThread {
 public:
  using qvSocketThread::qvSocketThread;

 protected:
  void Created() override {
    // The base class goes first, so the failure comes when the worker is already set up and its
    // place has to be given back.
    qvSocketThread::Created();
    throw std::runtime_error("no database");
  }
};

TEST_F(Server, AWorkerThatFailsBeforeItsStartGivesUpItsPlace) {
  server->WorkerClass = ClassOf<UnfinishedWorker>();
  EXPECT_EQ(Connect().ReadToEnd(), "");
  EXPECT_TRUE(Eventually([&] { return server->ActiveConnections() == 0; }));
}

TEST_F(Server, AFailingCloseHookDoesNotCutTheSweepShort) {
  SetClock(1'700'000'000'000);
  server->SessionTimeout = 2;
  server->onSessionClose = [](qvSession&) { throw std::runtime_error("no database"); };
  const int port = Port();
  // Sessions belong to a server through its thread's ID, so the server must be running by now. Two
  // are needed: the hook throws for the first, and the second must still be closed.
  QVSESSION().New(server->ThreadID());
  QVSESSION().New(server->ThreadID());

  AdvanceClock(121'000);
  const auto client = RawConnection::To(port);
  EXPECT_TRUE(Eventually([] { return qvSession::ActiveSessions() == 0; }));
}

TEST_F(Server, ServesAgainAfterRunningOutOfDescriptors) {
  // A sanitizer needs a descriptor to check a class for the first time, so let it see these once.
  auto rehearsal = Connect();
  ASSERT_TRUE(Echoes(rehearsal));
  server->Destroy();

  server = QVSERVER().New(loopback, 0);
  std::atomic<int> failure = 0;
  server->onError = [&](qvSocket&, int code, bool) { failure = code; };
  server->SleepTime = 1;
  // The listening socket and the client must exist before the limit drops, as neither could be
  // opened afterwards. The connection waits until the started server tries to accept it.
  server->Listen();
  auto client = RawConnection::To(server->LocalPort().value());

  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Only the soft limit becomes 0. The hard limit stays, so that the old value can be set again.
  const rlimit none{0, limit.rlim_max};
  setrlimit(RLIMIT_NOFILE, &none);
  server->Start();
  const bool failed = Eventually([&] { return failure != 0; });
  // Restored before any check, because reporting a failure may itself need a descriptor.
  setrlimit(RLIMIT_NOFILE, &limit);

  EXPECT_TRUE(failed);
  EXPECT_EQ(failure, WSAEMFILE);
  EXPECT_TRUE(Echoes(client));
  server->Destroy();
}

// Its thread cannot be made the first few times.
class StarvedWorker : public qvSocketThread {
 public:
  using qvSocketThread::qvSocketThread;

 protected:
  void Starting() override {
    qvSocketThread::Starting();
    static std::atomic<int> failures = 3;
    // Counts down over all connections: the first fails at 3 and 2 and is dropped, the second
    // fails at 1, and its second try finds 0 and starts.
    if (failures-- > 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
};

TEST_F(Server, DropsAConnectionOnlyIfItsThreadFailsToStartTwice) {
  server->WorkerClass = ClassOf<StarvedWorker>();
  EXPECT_EQ(Connect().ReadToEnd(), "");
  auto client = Connect();
  EXPECT_TRUE(Echoes(client));
  EXPECT_EQ(server->ActiveConnections(), 1U);
}

TEST_F(Server, TakesItsSweepClockAlongWhenItGoes) {
  SetClock(1'700'000'000'000);
  Port();
  const int owner = server->ThreadID();
  // Without this step both sweeps would carry the same time, and the two values could not be told
  // apart.
  AdvanceClock(5000);
  qvSession::SweepSessions(1);
  EXPECT_NE(qvSession::LastSweep(owner), qvSession::LastSweep());

  server->Destroy();
  server = QVSERVER().New(loopback, 0);
  // Once the server's own entry is gone, asking for its ID yields the general time again.
  EXPECT_TRUE(Eventually([&] { return qvSession::LastSweep(owner) == qvSession::LastSweep(); }));
}

TEST_F(Server, SweepsItsOwnSessionsWhenAConnectionComes) {
  SetClock(1'700'000'000'000);
  std::promise<bool> stopped;
  server->SessionTimeout = 2;
  // Stop is called from within the sweep and must still return. The promise takes one value only,
  // so a second closed session would make set_value throw.
  server->onSessionClose = [&](qvSession&) { stopped.set_value(server->Stop(0)); };
  const int port = Port();
  QVSESSION().New(server->ThreadID());
  // Just as old as the other session but owned by the test's thread, so the server's sweep has to
  // leave it open.
  const auto foreign = QVSESSION().New(ThreadID());

  AdvanceClock(121'000);
  const auto client = RawConnection::To(port);
  EXPECT_TRUE(stopped.get_future().get());
  EXPECT_TRUE(server->Synchronize(0));
  EXPECT_THAT(qvSession::GetOpenSessions(), testing::ElementsAre(foreign));
}

// An application may let go of its server on the closing event. Without a reference of its own, the call
// that fired the event would go on in freed memory, which the address sanitizer sees; on a server that runs,
// once its thread has ended.
TEST(ServerDropped, LivesUntilTheCallThatClosesItEnds) {
  const std::pair<const char*, std::function<void(qvServer&)>> calls[] = {
      {"Close", [](qvServer& server) { server.Close(); }},
      {"Stop", [](qvServer& server) { server.Stop(0); }},
      {"Destroy", [](qvServer& server) { server.Destroy(); }},
  };
  for (const auto& [name, call] : calls) {
    for (const bool running : {false, true}) {
      SCOPED_TRACE(std::string(name) + (running ? ", running" : ""));
      std::shared_ptr<qvServer> owner = QVSERVER().New(loopback, 0);
      if (running) {
        ASSERT_TRUE(owner->Start());
      }
      std::atomic<bool> dropped = false;
      owner->SetCallBack([&](int event, const Value&) {
        // The exchange lets go of the server on the first closing event only, even if the event
        // comes again from another thread.
        if (event == SocketEvent::Closing && !dropped.exchange(true)) owner = nullptr;
      });
      // Passes a plain reference, so the call itself adds no owner that would keep the server
      // alive.
      call(*owner);
      EXPECT_TRUE(dropped);
    }
  }
}

}  // namespace
}  // namespace quorvel::test
