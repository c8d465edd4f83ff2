/*
 * Checks that a call blocked in one thread fails promptly when another thread ends the socket, and
 * that such races leak no descriptors. Blocked starts a call and returns once its thread sleeps in
 * the kernel; only then does a case end the socket, so that it is a waiting call that gets
 * interrupted. The Cancel cases run once for each way of ending, over plain and TLS connections
 * where both apply. The SocketThreads cases cover resets, the Terminated flag and changes to the
 * parent and client lists.
 */
#include <gmock/gmock.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "quorvel/net/socket.hpp"

#include "support/host.hpp"
#include "support/process.hpp"
#include "support/sockets.hpp"

namespace quorvel {
namespace {

using namespace test;

// One way to end a socket. The lambdas below capture nothing, so they convert to a plain function
// pointer.
struct Ending {
  const char* name;
  void (*end)(qvSocket&);
};

// The state letter follows the command name, which the kernel puts in parentheses; S is an
// interruptible sleep, the state of a thread waiting on a socket.
bool IsAsleep(int thread) {
  return ReadFile("/proc/self/task/" + std::to_string(thread) + "/stat").find(") S ") != std::string::npos;
}

/// Starts `call` on a thread of its own, and returns once it blocks.
std::future<bool> Blocked(const std::function<bool()>& call) {
  // Stays 0 until the new thread has stored its kernel id, which the check below treats as not yet
  // asleep.
  std::atomic<int> thread = 0;
  // `call` is copied because the thread goes on using it after this function has returned. What it
  // refers to must outlive the future.
  auto result = std::async(std::launch::async, [&thread, call] {
    thread = gettid();
    return call();
  });
  int asleep = 0;
  EXPECT_TRUE(Eventually([&] {
    // One sighting is not enough, since the thread may sleep briefly on a lock on its way to the
    // real wait. Five in a row are needed: asleep, asleep, running counts 1, 2, 0 and starts over.
    asleep = thread != 0 && IsAsleep(thread) ? asleep + 1 : 0;
    return asleep == 5;
  }));
  return result;
}

class Cancel : public testing::TestWithParam<Ending> {
 protected:
  /// Lets `call` block, ends `socket`, and expects the call to fail.
  static void ExpectEnded(qvSocket& socket, const std::function<bool()>& call) {
    auto succeeded = Blocked(call);
    GetParam().end(socket);
    EXPECT_FALSE(succeeded.get());
  }

  Certificates certificates;
};

// The last lambda names the cases after the ending, as in Socket/Cancel.EndsAHandshake/Stop.
INSTANTIATE_TEST_SUITE_P(Socket, Cancel,
                         testing::Values(Ending{"Close", [](qvSocket& socket) { socket.Close(); }},
                                         Ending{"Destroy", [](qvSocket& socket) { socket.Destroy(); }},
                                         Ending{"Stop", [](qvSocket& socket) { socket.Stop(); }},
                                         Ending{"ShutDown", [](qvSocket& socket) { socket.ShutDown(2); }}),
                         [](const auto& test) { return test.param.name; });

TEST_P(Cancel, EndsAReceiveAndASend) {
  // 32 MiB, meant to be far more than the socket buffers hold, so that a send to a peer that does
  // not read has to wait.
  const std::string flood(32 << 20, 'x');
  for (const bool secure : {false, true}) {
    const SocketPair idle(secure ? &certificates : nullptr);
    // Asking for the end of the stream as well makes sure that a cancelled receive is not mistaken
    // for a peer that closed in good order.
    ExpectEnded(*idle.client, [&] { return idle.client->Recv() || idle.client->isEndOfStream(); });
    const SocketPair full(secure ? &certificates : nullptr);
    ExpectEnded(*full.client, [&] { return full.client->Send(flood) >= 0; });
  }
  const auto datagrams = QVSOCKET().New(AddressFamily::IPv4, SocketType::Datagram);
  ASSERT_TRUE(datagrams->Bind(loopback));
  ExpectEnded(*datagrams, [&] { return datagrams->Recv().has_value(); });
}

TEST_P(Cancel, EndsAnAcceptAndAConnect) {
  const auto idle = Listener();
  ExpectEnded(*idle, [&] { return idle->Accept() != nullptr; });

  const auto full = Listener();
  // With the shortest queue and one connection left unaccepted in it, the system leaves the next
  // connection attempt waiting. AwaitInput makes sure that the first has arrived before the second
  // starts.
  ASSERT_TRUE(full->Listen(0));
  const auto queued = ConnectedTo(*full->LocalPort());
  ASSERT_TRUE(full->AwaitInput(0));
  const auto waiting = QVSOCKET().New();
  ExpectEnded(*waiting, [&] { return waiting->Connect(loopback, *full->LocalPort()); });
}

TEST_P(Cancel, EndsAHandshake) {
  const auto clientContext = certificates.ClientContext();
  const auto serverContext = certificates.ServerContext();
  // The peers here are connected but never start their side of the handshake, so the other side
  // waits for their first message.
  const SocketPair silentServer;
  ExpectEnded(*silentServer.client, [&] { return silentServer.client->SSLConnect(clientContext); });
  const SocketPair silentClient;
  ExpectEnded(*silentClient.server, [&] { return silentClient.server->SSLAccept(serverContext); });

  // A listener with a TLS context does the handshake within Accept, so a client that merely
  // connects holds it up.
  const auto listener = Listener(serverContext);
  const auto silent = ConnectedTo(*listener->LocalPort());
  ExpectEnded(*listener, [&] { return listener->Accept() != nullptr; });
}

TEST_P(Cancel, BusySocketsLeaveNothingBehind) {
  const std::size_t before = OpenDescriptors();
  const std::string piece(20000, 'x');
  for (int round = 0; round < 40; ++round) {
    // Even rounds use TLS, odd ones plain sockets.
    const SocketPair pair(round % 2 == 0 ? &certificates : nullptr);
    // Declared after the pair, the threads are joined before it goes. They also hold the sockets
    // by shared pointer.
    std::vector<std::jthread> threads;
    for (const auto& socket : {pair.client, pair.server}) {
      threads.emplace_back([&piece, socket] {
        while (socket->Send(piece) > 0) {
        }
      });
      threads.emplace_back([socket] {
        // The sockets may be ended in the middle of a piece, but whatever still arrives must be
        // intact.
        while (const auto data = socket->Recv(30000))
          EXPECT_EQ(data->find_first_not_of('x'), std::string::npos);
      });
    }
    // Moves the ending further into the traffic with each round, from a count of 0 in the first to
    // 39000 in the last.
    EXPECT_TRUE(Eventually([&] { return pair.client->RecvCount() >= round * 1000; }));
    GetParam().end(*pair.client);
    GetParam().end(*pair.server);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(SocketThreads, CloseWithoutLingeringResetsAlsoDuringAReceive) {
  const SocketPair pair;
  // Closing with a linger time of zero discards the connection, so the peer sees a reset and not
  // an orderly end.
  pair.client->LingerTimeout(0);
  auto received = Blocked([&] { return pair.client->Recv().has_value(); });
  pair.client->Close();
  EXPECT_FALSE(received.get());
  EXPECT_EQ(pair.client->ErrorCode, WSAEINTR);
  EXPECT_FALSE(pair.server->Recv());
  EXPECT_EQ(pair.server->ErrorCode, WSAECONNRESET);
}

TEST(SocketThreads, TerminatedEndsATlsSendThatWaitsForRoom) {
  const Certificates certificates;
  const TempDir dir;
  const std::string flood(32 << 20, 'x');
  const std::string file = dir.Write("flood", flood);
  const std::pair<const char*, std::function<bool(qvSocket&)>> sends[] = {
      {"Send", [&](qvSocket& socket) { return socket.Send(flood) >= 0; }},
      {"SendFile", [&](qvSocket& socket) { return socket.SendFile(file) >= 0; }},
  };
  for (const auto& [name, send] : sends) {
    for (const bool blocking : {true, false}) {
      SCOPED_TRACE(std::string(name) + (blocking ? ", blocking" : ", non-blocking"));
      const SocketPair pair(&certificates);
      // Blocked expects the call to sleep in both modes: over TLS, even a non-blocking socket
      // waits for room here.
      pair.client->SetBlockingMode(blocking);
      auto sent = Blocked([&] { return send(*pair.client); });
      // Nothing closes the socket or shuts it down, so the waiting send has to notice the flag by
      // itself.
      pair.client->Terminated = true;
      const bool ended =
          Eventually([&] { return sent.wait_for(std::chrono::seconds()) == std::future_status::ready; });
      EXPECT_TRUE(ended);
      if (!ended) pair.client->Close();  // so that the thread can be joined
      EXPECT_FALSE(sent.get());
      EXPECT_EQ(pair.client->ErrorCode, WSAEINTR);
      EXPECT_EQ(pair.client->Send("more"), 0);
    }
  }
}

TEST(SocketThreads, ParentsClientsAndTheLibraryActAtOnce) {
  const std::size_t before = OpenDescriptors();
  for (int round = 0; round < 100; ++round) {
    const auto parent = QVSOCKET().New();
    const auto other = QVSOCKET().New();
    std::vector<SocketPtr> clients(8);
    for (auto& client : clients) {
      client = QVSOCKET().New(parent);
      // Each client's event closes the parent and its clients, from whichever thread caused the
      // event.
      client->SetCallBack([&](int, const Value&) { parent->Close(true); });
    }
    {
      // Four threads, this one included, work on the same parent and clients. The block joins the
      // others before the lists are checked. Loading the library again after unloading it lets the
      // next round open sockets.
      const std::jthread destroying([&] { parent->Destroy(true); });
      const std::jthread unloading([] { EXPECT_TRUE(qvSocket::DllUnload() && qvSocket::DllLoad()); });
      const std::jthread moving(
          [&] { std::ranges::for_each(clients, [&](auto& c) { c->SetParent(other); }); });
      for (const auto& client : clients) client->Destroy();
    }
    EXPECT_EQ(parent->ClientCount(), 0U);
    // Which clients end up here depends on timing, but list and parent must agree.
    for (const auto& client : other->ClientList()) EXPECT_EQ(client->Parent(), other);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace quorvel
