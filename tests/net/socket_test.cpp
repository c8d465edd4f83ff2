/*
 * Covers the socket class with real sockets on the loopback interface: its states and events,
 * ownership between parents and clients, connecting and accepting, options, error reporting, and
 * the library underneath. Most cases create sockets through QVSOCKET().New() or the helpers
 * Listener, ConnectedTo and SocketPair, and watch them with an EventLog or a FailureLog. Error
 * codes are the WinSock ones, although the calls underneath are POSIX. The library and the
 * DisplayErrors switch belong to the whole process, so a case that changes them puts them back
 * before it ends.
 */
#include "quorvel/net/socket.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>

#include <future>

#include "host/clock_control.hpp"
#include "support/host.hpp"
#include "support/process.hpp"
#include "support/sockets.hpp"

namespace quorvel {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

TEST(Socket, StartsOpenAndGoesThroughItsStates) {
  const auto socket = QVSOCKET().New();
  const EventLog log(*socket);
  // Keeps the descriptor from leaking into programs that the process starts.
  EXPECT_EQ(fcntl(socket->Handle(), F_GETFD), FD_CLOEXEC);
  EXPECT_EQ(socket->SockType(), SocketType::Stream);
  EXPECT_FALSE(socket->isFree || socket->Terminated || socket->isConnected() || socket->isListening());
  // 26 hours and 3 minutes, which UpTime must split into 1 day, 2 hours and 3 minutes. The
  // listener in main.cpp resets the clock after the test.
  AdvanceClock(((26 * 60 + 3) * 60) * Milliseconds{1000});
  EXPECT_EQ(socket->UpTime().days, 1);
  EXPECT_EQ(socket->UpTime().minutes, 3);

  socket->Cargo = 1;
  // Closes the old handle, hence the Closing event, and drops the Cargo.
  socket->Reset(AddressFamily::IPv4, SocketType::Datagram);
  EXPECT_THAT(log.events, ElementsAre(SocketEvent::Closing));
  EXPECT_TRUE(socket->Cargo.isNil());
  ASSERT_TRUE(socket->Bind(loopback));

  EXPECT_TRUE(socket->Close() && socket->Close());
  // One event from Reset and one from the first Close; the second Close succeeds without another.
  EXPECT_EQ(log.events.size(), 2U);
  EXPECT_TRUE(socket->Terminated);
  // A closed socket is not yet free: it can be opened again, which only Destroy rules out in this
  // sequence.
  EXPECT_FALSE(socket->isFree || socket->LocalPort() || socket->DateStarted());
  EXPECT_EQ(socket->UpTime(), UpTime());

  EXPECT_FALSE(socket->Open(99));
  EXPECT_EQ(socket->ErrorCode, WSAEAFNOSUPPORT);
  EXPECT_TRUE(socket->Open());
  // Open without arguments keeps the type last given to Reset.
  EXPECT_EQ(socket->SockType(), SocketType::Datagram);
  EXPECT_TRUE(socket->Destroy() && socket->Destroy() && socket->isFree);
}

TEST(Socket, IsReleasedWithItsLastOwner) {
  const std::size_t before = OpenDescriptors();
  SocketPtr survivor;
  {
    SocketPair pair;
    // Nobody keeps this client of the listener, so its descriptor must be gone as well when the
    // block ends.
    QVSOCKET().New(pair.listener);
    survivor = pair.server;
  }
  // The survivor's is the one descriptor left. A client does not keep its parent alive; its link
  // to the parent is cleared instead.
  EXPECT_EQ(OpenDescriptors(), before + 1);
  EXPECT_EQ(survivor->Parent(), nullptr);
  EXPECT_TRUE(survivor->Destroy());
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(Socket, ChildTakesItsParentsSettings) {
  const auto context = QVSSLCONTEXT().New();
  const auto parent = QVSOCKET().New(AddressFamily::IPv4, SocketType::Datagram, 17, context);
  const EventLog log(*parent);
  parent->isEncoded = true;
  parent->Encode = [](std::string_view) { return "coded"; };
  parent->MinRecvRate = 3;
  parent->RecvTimeout(500);

  const auto child = QVSOCKET().New(parent);
  EXPECT_THAT(parent->ClientList(), ElementsAre(child));
  EXPECT_EQ(child->Protocol(), 17);
  EXPECT_EQ(child->SSLContext(), context);
  EXPECT_TRUE(child->isEncoded);
  EXPECT_EQ(child->Encode(""), "coded");
  EXPECT_EQ(child->MinRecvRate, 3);
  // The receive time-out is not handed down, and neither is the callback, or closing the child
  // would show in the parent's log.
  EXPECT_EQ(child->RecvTimeout(), 0);
  child->Close();
  EXPECT_THAT(log.events, IsEmpty());
}

TEST(Socket, IsInTheListOfExactlyItsParent) {
  const auto first = QVSOCKET().New();
  const auto second = QVSOCKET().New();
  const auto child = QVSOCKET().New(first);
  const auto grandchild = QVSOCKET().New(child);

  // Adding a client takes it from its former parent, and adding it twice leaves one entry. The
  // DelClient on the former parent must then not disturb the new link.
  second->AddClient(child).AddClient(child);
  first->DelClient(child);
  EXPECT_THAT(first->ClientList(), IsEmpty());
  EXPECT_THAT(second->ClientList(), ElementsAre(child));
  EXPECT_EQ(child->Parent(), second);

  // The chain is second, child, grandchild. Either parent would close a circle, so both are
  // refused without a change.
  second->SetParent(grandchild).SetParent(second);
  EXPECT_EQ(second->Parent(), nullptr);

  // With true, closing and destroying reach down the whole chain and not just to the direct
  // clients.
  second->Close(true);
  EXPECT_EQ(grandchild->Handle(), -1);
  child->Destroy(true);
  EXPECT_TRUE(grandchild->isFree);
  EXPECT_EQ(second->ClientCount() + child->ClientCount(), 0U);
}

TEST(Socket, ConnectsAndAcceptsWithAddressesAndEvents) {
  const auto listener = QVSOCKET().New();
  ASSERT_TRUE(listener->Bind() && listener->Listen());
  EXPECT_TRUE(listener->isListening());
  Value announced;
  listener->SetCallBack([&](int event, const Value& value) {
    if (event == SocketEvent::Accepted) announced = value;
  });

  const auto client = QVSOCKET().New();
  // With a window as its callback, the socket posts the event to the application's queue, where
  // AppEvent fetches it, and calls no function.
  const auto window = std::make_shared<XbpPartHandler>();
  client->SetCallBack(window);
  ASSERT_TRUE(client->Connect("localhost", *listener->LocalPort()));
  const PostedEvent posted = AppEvent().value();
  EXPECT_EQ(posted.event, 134230729);
  EXPECT_EQ(posted.param1, 13001);
  EXPECT_EQ(posted.param2, client);

  const auto server = listener->Accept();
  // The event carries the same object that Accept returns.
  EXPECT_EQ(announced, server);
  EXPECT_EQ(fcntl(server->Handle(), F_GETFD), FD_CLOEXEC);
  EXPECT_EQ(server->RemotePort(), client->LocalPort());
  EXPECT_EQ(server->LocalPort(), client->RemotePort());
  EXPECT_EQ(qvSocket::InetNtoA(server->LocalAddr()), loopback);
  EXPECT_TRUE(client->RemoteName());

  server->Close();
  // The end of the connection has reached the client, but until the client reads it, the socket
  // counts as connected and refuses to connect again.
  ASSERT_TRUE(client->AwaitInput(0));
  EXPECT_TRUE(client->isConnected());
  EXPECT_FALSE(client->Connect(loopback, *listener->LocalPort()));
  EXPECT_EQ(client->ErrorCode, WSAEISCONN);
}

TEST(Socket, ReachesNothingButTheAddressThatWasMeant) {
  const auto listener = QVSOCKET().New();
  ASSERT_TRUE(listener->Bind() && listener->Listen());
  const int port = *listener->LocalPort();
  const auto socket = QVSOCKET().New();
  const FailureLog failures(*socket);

  // A label cannot be empty, so no name server is asked.
  EXPECT_FALSE(socket->Bind("no..such.host"));
  EXPECT_FALSE(socket->LocalAddr() || socket->Listen());
  EXPECT_FALSE(socket->Connect("no..such.host", port));
  EXPECT_FALSE(socket->Connect("127.0.0.256", port));
  EXPECT_FALSE(socket->Connect("0.0.0.0", port));
  // Cut to 16 bits, the sum is the listener's own port again: 5000 + 65536 = 70536 would become
  // 5000.
  EXPECT_FALSE(socket->Connect(loopback, port + 65536));
  EXPECT_FALSE(socket->Connect(loopback, ReservePort()));
  EXPECT_EQ(socket->ErrorMessage(), "Connection refused");
  // One code for each failed call in order. LocalAddr adds none, so the first 10022 comes from
  // Listen, which refuses a socket whose Bind failed.
  EXPECT_THAT(failures.codes, ElementsAre(11001, 10022, 11001, 11001, 10049, 10022, 10061));
  // None of the failed attempts may have got through; the next line shows that the listener could
  // be reached all along.
  EXPECT_FALSE(listener->AwaitInput(1));
  EXPECT_TRUE(socket->Connect(loopback, port));
}

TEST(Socket, BindsAPortAgainAtOnceButNeverTwice) {
  const int port = ReservePort();
  // The second run binds the same port while the connection of the first may still be in
  // TIME_WAIT. That has to work although ReuseAddr reads false and a rival is still turned away.
  for (int run = 0; run < 2; ++run) {
    const auto listener = QVSOCKET().New();
    const auto rival = QVSOCKET().New();
    ASSERT_TRUE(listener->Bind(loopback, port) && listener->Listen());
    EXPECT_FALSE(rival->Bind(loopback, port));
    EXPECT_EQ(rival->ErrorCode, WSAEADDRINUSE);
    EXPECT_FALSE(listener->ReuseAddr());
    const auto client = ConnectedTo(port);
    listener->Accept()->Destroy();  // the side that closes first keeps the port in TIME_WAIT
    EXPECT_FALSE(client->Recv());
  }

  const auto bound = QVSOCKET().New();
  ASSERT_TRUE(bound->Bind(loopback));
  EXPECT_FALSE(QVSOCKET().New()->Bind(loopback, *bound->LocalPort()));
}

TEST(Socket, NonBlockingCallsSaySoAndClientsInheritTheMode) {
  const auto listener = Listener();
  const FailureLog failures(*listener);
  listener->SetBlockingMode(false);
  EXPECT_EQ(listener->Accept(), nullptr);
  EXPECT_EQ(listener->ErrorCode, WSAEWOULDBLOCK);

  const auto client = QVSOCKET().New();
  client->SetBlockingMode(false);
  EXPECT_FALSE(client->Connect(loopback, *listener->LocalPort()));
  EXPECT_EQ(client->ErrorCode, WSAEWOULDBLOCK);

  ASSERT_TRUE(listener->AwaitInput(0));
  const auto server = listener->Accept();
  const EventLog log(*server);
  EXPECT_FALSE(server->BlockingMode);
  // An empty string, not an empty optional, tells "nothing yet" from a failure or the end of the
  // stream.
  EXPECT_EQ(server->Recv(), "");
  EXPECT_EQ(server->ErrorCode, WSAEWOULDBLOCK);
  EXPECT_THAT(log.events, IsEmpty());
  // WSAEWOULDBLOCK is left in ErrorCode but does not count as a failure worth reporting.
  EXPECT_THAT(failures.codes, IsEmpty());
}

TEST(SocketOptions, ReadBackWhatWasSet) {
  const auto socket = QVSOCKET().New();
  using Getter = bool (qvSocket::*)();
  using Setter = bool (qvSocket::*)(bool);
  // Getter and setter share a name; the member pointer types pick the overload.
  const std::vector<std::pair<Getter, Setter>> switches = {
      {&qvSocket::OOBInLine, &qvSocket::OOBInLine},   {&qvSocket::Broadcast, &qvSocket::Broadcast},
      {&qvSocket::Debug, &qvSocket::Debug},           {&qvSocket::ReuseAddr, &qvSocket::ReuseAddr},
      {&qvSocket::TCPNoDelay, &qvSocket::TCPNoDelay}, {&qvSocket::KeepAlive, &qvSocket::KeepAlive}};
  for (const auto& [get, set] : switches) {
    EXPECT_FALSE((*socket.*get)());
    EXPECT_TRUE((*socket.*set)(true) && (*socket.*get)());
  }
  // Unlike the others, this switch is on in a new socket.
  EXPECT_TRUE(socket->Route());
  EXPECT_FALSE(socket->Route(false) || socket->Route());

  // Each option gets a slightly different number, so that a mix-up between two of them shows. The
  // buffer sizes must read back exactly, whereas Linux itself reports double the size that was
  // set.
  for (const std::int64_t number : {64240, 1234, 0}) {
    socket->RecvBufferSize(number);
    socket->SendBufferSize(number + 1);
    socket->RecvTimeout(number + 2);
    socket->SendTimeout(number + 3);
    socket->LingerTimeout(static_cast<int>(number));
    EXPECT_THAT(
        (std::array<std::int64_t, 5>{socket->RecvBufferSize(), socket->SendBufferSize(),
                                     socket->RecvTimeout(), socket->SendTimeout(), socket->LingerTimeout()}),
        ElementsAre(number, number + 1, number + 2, number + 3, number));
  }
  socket->LingerTimeout(-5);
  EXPECT_EQ(socket->LingerTimeout(), -1);
  EXPECT_TRUE(socket->CatMark());
  // 65535 less 20 bytes of IP header and 8 of UDP header.
  EXPECT_EQ(QVSOCKET().New(2, SocketType::Datagram)->MaxMessageSize(), 65507);
}

TEST(SocketOptions, ListenersTimeOutHoldsForItsClientsAndNotForAccept) {
  const auto listener = Listener();
  const auto early = ConnectedTo(*listener->LocalPort());
  listener->RecvTimeout(10);
  const auto server = listener->Accept();
  // This Accept waits while the loop below runs into five time-outs of 10 ms. Had the listener's
  // own time-out applied to it, it would have returned without a client before the late one
  // connects.
  auto next = std::async(std::launch::async, [&] { return listener->Accept(); });
  for (int round = 0; round < 5; ++round) {
    EXPECT_FALSE(server->Recv());
    EXPECT_EQ(server->ErrorCode, WSAETIMEDOUT);
  }
  const auto late = ConnectedTo(*listener->LocalPort());
  EXPECT_NE(next.get(), nullptr);
}

TEST(SocketOptions, LingeringCloseDoesNotWaitForThePeerAndLosesNothing) {
  SocketPair pair;
  pair.client->LingerTimeout(3600);
  pair.client->SetBlockingMode(false);
  // Fills the buffers of both ends until a send finds no room, since nobody is reading yet.
  while (pair.client->Send(std::string(65536, 'x')) > 0) {
  }
  EXPECT_EQ(pair.client->ErrorCode, WSAEWOULDBLOCK);
  // Must return although the peer reads only afterwards and the linger time is an hour. What was
  // queued is still delivered, as the comparison of the byte counts shows.
  pair.client->Close();
  EXPECT_EQ(std::ssize(RecvAll(*pair.server)), pair.client->SendCount());
}

TEST(SocketErrors, ASocketWithoutAHandleIsDestroyed) {
  SocketPair pair;
  const FailureLog failures(*pair.server);
  pair.server->Close();
  // Any option would do: the call needs a handle, finds none and destroys the socket, which also
  // takes it off its parent's list.
  EXPECT_FALSE(pair.server->Route());
  EXPECT_TRUE(pair.server->isFree);
  EXPECT_EQ(pair.server->ErrorCode, WSAENOTSOCK);
  EXPECT_EQ(pair.listener->ClientCount(), 0U);
  EXPECT_THAT(failures.codes, ElementsAre(WSAENOTSOCK));
}

TEST(SocketErrors, GoToTheHandlerOrOnRequestToTheLog) {
  const auto socket = QVSOCKET().New();
  // Fails before there is a handler and before logging is switched on, so it leaves no trace but
  // the code that the nullopt below picks up.
  EXPECT_EQ(socket->Send("x"), -1);
  EXPECT_EQ(socket->ErrorCode, WSAENOTCONN);

  qvSocket::DisplayErrors(true);
  std::vector<std::pair<ErrorNumber, bool>> seen;
  socket->onError = [&](qvSocket& failed, ErrorNumber code, bool tls) {
    seen.emplace_back(code, tls);
    // An error raised inside the handler gives 0 and does not call the handler again, or this
    // would recurse without end.
    EXPECT_EQ(__DISPERROR(&failed, WSAEINVAL), 0);
    throw std::runtime_error("from the handler");
  };
  EXPECT_THROW(__DISPERROR(socket.get(), std::nullopt, true), std::runtime_error);
  // The exception from the first call must not leave the socket marked as still in its handler;
  // this call has to reach it again.
  EXPECT_THROW(__DISPERROR(socket.get(), 5, true), std::runtime_error);
  EXPECT_EQ(__DISPERROR(socket.get(), 0), 0);
  // Without a code, the socket's last error is used along with its own TLS mark, so the true
  // passed above does not count. A code of 0 is no error and does not show up.
  EXPECT_THAT(seen, ElementsAre(std::pair(WSAENOTCONN, false), std::pair(5, true)));
  // Errors that a handler took do not go to the log as well. The next call has no socket and so no
  // handler, which leaves the log.
  EXPECT_FALSE(FExists(qvSocket::ErrorLogFile()));

  EXPECT_EQ(__DISPERROR(nullptr, WSAECONNRESET), WSAECONNRESET);
  EXPECT_THAT(ReadFile("qvlerror.log"), HasSubstr("Socket error: 10054 - Connection reset by peer"));
  qvSocket::DisplayErrors(false);
}

TEST(SocketLibrary, ClosesItsSocketsWhenItIsReleasedOrRestarted) {
  EXPECT_TRUE(__ISINITIALIZED());
  EXPECT_EQ(qvSocket::DllVersion(), "1.1");
  EXPECT_NE(qvSocket::LocalName(), "");
  const auto socket = QVSOCKET().New();
  const auto unregistered = QVSOCKET().New();
  // Off the library's list, this socket keeps its handle when the library is unloaded, while the
  // registered one loses its own.
  qvSocket::RemoveInstance(*unregistered);

  EXPECT_TRUE(qvSocket::DllUnload() && qvSocket::DllUnload());
  EXPECT_NE(unregistered->Handle(), -1);
  EXPECT_FALSE(socket->Open());
  EXPECT_EQ(socket->ErrorCode, WSANOTINITIALISED);

  ASSERT_TRUE(qvSocket::DllLoad("WS2_32.DLL", 0x0303) && socket->Open());
  EXPECT_TRUE(qvSocket::DllReset());
  EXPECT_EQ(socket->Handle(), -1);
  // Version 3.3 was requested, and the highest supported, 2.2, was granted. It outlasts the reset.
  EXPECT_EQ(qvSocket::DllVersion(), "2.2");
  EXPECT_TRUE(qvSocket::DllLoad());
}

TEST(SocketLibrary, RaisesWhatKeepsItFromStarting) {
  // Runs on its own thread so that this one can move the clock. The recorder is created there too,
  // next to the calls whose errors it collects.
  auto raised = std::async(std::launch::async, [] {
    const ErrorRecorder recorder;
    EXPECT_FALSE(qvSocket::DllLoad("NONESUCH.DLL"));
    EXPECT_FALSE(qvSocket::DllLoad("WS2_32.DLL", 0));
    return recorder.errors;
  });
  while (raised.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) AdvanceClock(400);
  const std::vector<Error> errors = raised.get();
  ASSERT_EQ(errors.size(), 2U);
  EXPECT_EQ(errors[0].subCode, 700);
  EXPECT_EQ(errors[0].description, "Unable to load NONESUCH.DLL");
  EXPECT_EQ(errors[1].subCode, WSAVERNOTSUPPORTED);
  EXPECT_THAT(errors[1].description, HasSubstr("Unable to initialize WinSock: The version"));
  // Leaves the library loaded for the cases that follow.
  EXPECT_TRUE(qvSocket::DllLoad());
}

}  // namespace
}  // namespace quorvel
