#include <gmock/gmock.h>

#include <functional>
#include <future>
#include <utility>

#include "quorvel/net/socket.hpp"

#include "support/sockets.hpp"

namespace quorvel {
namespace {

using namespace test;

// A connected pair, and what the operations below need besides.
struct Scene {
  Certificates certificates;
  TempDir dir;
  SocketPair pair;
  SocketPtr other;
};

// An operation on a socket whose application lets go of it in the callback or in `onError`.
struct Dropping {
  const char* name;
  /// Hands over the socket; the scene keeps no reference to it.
  std::function<SocketPtr(Scene&)> take;
  std::function<void(qvSocket&, Scene&)> run;
};

SocketPtr Client(Scene& scene) { return std::exchange(scene.pair.client, nullptr); }

SocketPtr Server(Scene& scene) {
  scene.pair.server->SetParent(nullptr);
  return std::exchange(scene.pair.server, nullptr);
}

// The TLS handshake of `socket`, with the other socket of the pair on a thread of its own.
void Handshake(qvSocket& socket, Scene& scene, bool asClient) {
  const auto handshake = [&scene](qvSocket& side, bool client) {
    return client ? side.SSLConnect(scene.certificates.ClientContext())
                  : side.SSLAccept(scene.certificates.ServerContext());
  };
  qvSocket& other = asClient ? *scene.pair.server : *scene.pair.client;
  auto peer = std::async(std::launch::async, [&] { return handshake(other, !asClient); });
  handshake(socket, asClient);
  peer.get();
}

const Dropping operations[] = {
    {"Close", Client, [](qvSocket& socket, Scene&) { socket.Close(); }},
    {"CloseOrderly", Client, [](qvSocket& socket, Scene&) { socket.CloseOrderly(1); }},
    {"Reset", Client, [](qvSocket& socket, Scene&) { socket.Reset(); }},
    {"Destroy", Client, [](qvSocket& socket, Scene&) { socket.Destroy(); }},
    // Thought connected, the socket cannot be shut down.
    {"Stop",
     [](Scene&) {
       auto socket = QVSOCKET().New();
       socket->Connected = true;
       return socket;
     },
     [](qvSocket& socket, Scene&) { socket.Stop(); }},
    {"SetBlockingMode",
     [](Scene&) {
       auto socket = QVSOCKET().New();
       socket->Close();
       return socket;
     },
     [](qvSocket& socket, Scene&) { socket.SetBlockingMode(false); }},
    {"Recv", Client,
     [](qvSocket& socket, Scene& scene) {
       scene.pair.server->Send("x");
       socket.Recv();
     }},
    {"RecvLine", Client,
     [](qvSocket& socket, Scene& scene) {
       scene.pair.server->Send("line\r\n");
       socket.RecvLine();
     }},
    {"RecvFile", Client,
     [](qvSocket& socket, Scene& scene) {
       scene.pair.server->Send("abc");
       socket.RecvFile(scene.dir / "received", 3);
     }},
    {"Send", Client, [](qvSocket& socket, Scene&) { socket.Send("x"); }},
    {"SendToNoPort", [](Scene&) { return QVSOCKET().New(AddressFamily::IPv4, SocketType::Datagram); },
     [](qvSocket& socket, Scene&) { socket.Send("x", 0, loopback, 65536); }},
    {"SendFile", Client,
     [](qvSocket& socket, Scene& scene) { socket.SendFile(scene.dir.Write("sent", "abc")); }},
    {"Connect", [](Scene&) { return QVSOCKET().New(); },
     [](qvSocket& socket, Scene& scene) { socket.Connect(loopback, *scene.pair.listener->LocalPort()); }},
    {"ConnectRefused", [](Scene&) { return QVSOCKET().New(); },
     [](qvSocket& socket, Scene& scene) {
       scene.other = QVSOCKET().New();
       ASSERT_TRUE(scene.other->Bind(loopback));
       socket.Connect(loopback, *scene.other->LocalPort());
     }},
    {"Accept",
     [](Scene& scene) {
       scene.pair.server->SetParent(nullptr);
       return std::exchange(scene.pair.listener, nullptr);
     },
     [](qvSocket& socket, Scene& scene) {
       scene.other = ConnectedTo(*socket.LocalPort());
       socket.Accept();
     }},
    {"SSLConnect", Client, [](qvSocket& socket, Scene& scene) { Handshake(socket, scene, true); }},
    {"SSLAccept", Server, [](qvSocket& socket, Scene& scene) { Handshake(socket, scene, false); }},
};

class SocketDropped : public testing::TestWithParam<Dropping> {};

INSTANTIATE_TEST_SUITE_P(InItsCallBack, SocketDropped, testing::ValuesIn(operations),
                         [](const auto& test) { return test.param.name; });

// Without a reference of its own, the operation would go on in freed memory, which the address sanitizer
// sees.
TEST_P(SocketDropped, LivesUntilTheOperationEnds) {
  Scene scene;
  SocketPtr owner = GetParam().take(scene);
  qvSocket& socket = *owner;
  bool dropped = false;
  const auto drop = [&] {
    dropped = true;
    owner = nullptr;
  };
  socket.SetCallBack([&](int, const Value& value) {
    // Nor does what it accepted refer to it any more, so that its memory goes too.
    if (const auto client = value.AsObject<qvSocket>(); client && client.get() != &socket) {
      client->SetParent(nullptr);
    }
    drop();
  });
  socket.onError = [&](qvSocket&, ErrorNumber, bool) { drop(); };

  GetParam().run(socket, scene);
  EXPECT_TRUE(dropped);
}

TEST(SocketDropped, OnTheStackStillFiresItsEvents) {
  const SocketPair pair;
  qvSocket socket;
  const EventLog log(socket);
  ASSERT_TRUE(socket.Connect(loopback, *pair.listener->LocalPort()));
  EXPECT_EQ(socket.Send("x"), 1);
  EXPECT_TRUE(socket.Close());
  EXPECT_THAT(log.events,
              testing::ElementsAre(SocketEvent::Connected, SocketEvent::Sent, SocketEvent::Closing));
}

}  // namespace
}  // namespace quorvel
