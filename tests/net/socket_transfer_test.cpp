/*
 * Checks how sockets move data: counts, lines, files, time-outs, resets and closing. The
 * parameterised tests run the same body on a plain pair and on a TLS pair, and consult the
 * parameter where the two differ in result. Many of them put one end on another thread, because a
 * large send finishes only while someone reads. Buffers and amounts are chosen so that the
 * system's own buffering cannot hide a wait. The unparameterised tests cover half-closing,
 * gathering and datagrams on plain sockets.
 */
#include <gmock/gmock.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <thread>

#include "quorvel/foundation/cipher.hpp"
#include "quorvel/net/socket.hpp"

#include "support/host.hpp"
#include "support/sockets.hpp"

namespace quorvel {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::IsEmpty;

/// Each case runs on a plain connection and over TLS.
class Transfer : public testing::TestWithParam<bool> {
 protected:
  Certificates certificates;
  // Members are initialised in the order of declaration, so certificates has to stand above pair,
  // which is given its address. A null pointer asks for a plain pair.
  SocketPair pair{GetParam() ? &certificates : nullptr};
  qvSocket& client = *pair.client;
  qvSocket& server = *pair.server;
};

INSTANTIATE_TEST_SUITE_P(Socket, Transfer, testing::Bool(),
                         [](const auto& test) { return test.param ? "Tls" : "Plain"; });

TEST_P(Transfer, CountsAndReportsEachCall) {
  const EventLog sent(client);
  const EventLog received(server);
  EXPECT_EQ(client.Send(""), 0);
  EXPECT_EQ(client.Send(std::string(2000, 'x')), 2000);
  // Peeking hands out bytes without consuming them: the receive count stays 0 and all 2000 bytes
  // can still be read.
  EXPECT_EQ(server.Recv(3, SocketFlag::Peek), "xxx");
  EXPECT_EQ(server.RecvCount(), 0);
  EXPECT_EQ(server.GetReadCount(), 2000);
  // Without a length, a receive takes at most 1460 bytes. Of the 2000 sent, 540 remain for the
  // next call.
  EXPECT_EQ(server.Recv().value().size(), 1460U);

  std::array<char, 1000> buffer{};
  // The result refers to the caller's own array rather than to a copy, which the equal addresses
  // prove.
  EXPECT_EQ(server.Recv(buffer, 0, 200).value().data(), buffer.data());
  EXPECT_EQ(server.BytesReceived(), 540);
  EXPECT_EQ(server.RecvCount(), client.SendCount());
  // Events follow calls, not bytes: two sends, the empty one included, and three receives, the
  // peek included.
  EXPECT_THAT(sent.events, ElementsAre(13006, 13006));
  EXPECT_THAT(received.events, ElementsAre(13005, 13005, 13005));
}

TEST_P(Transfer, ReadsLinesAndNothingBeyond) {
  const FailureLog failures(server);
  client.Send("one\ntwo\r\nlong line|rest");
  client.Close();
  // A lone line feed does not end a line; the default delimiter is the pair "\r\n". The result
  // keeps it, which makes 3 + 1 + 3 + 2 = 9 bytes.
  EXPECT_EQ(server.RecvLine(), "one\ntwo\r\n");
  EXPECT_EQ(server.BytesReceived(), 9);
  // The limit of 5 cuts the line before its delimiter is found, and the next call goes on at
  // exactly the byte that follows.
  EXPECT_EQ(server.RecvLine("\r\n", 5), "long ");
  EXPECT_EQ(server.RecvLine("|"), "line|");
  // "rest" has no delimiter before the stream ends, so it does not count as a line. That is an end
  // and not a failure, hence the empty failure log.
  EXPECT_EQ(server.RecvLine(), std::nullopt);
  EXPECT_TRUE(server.isEndOfStream());
  EXPECT_EQ(server.ErrorCode, GetParam() ? SSLStatus::Closed : 0);
  EXPECT_THAT(failures.codes, IsEmpty());
}

TEST_P(Transfer, TellsAResetFromTheEndAndRaisesNoSignal) {
  // Not through the socket, which would say goodbye first.
  const sockaddr nobody{AF_UNSPEC, {}};
  // On Linux, connecting a TCP socket to AF_UNSPEC dissolves its connection and sends the peer a
  // reset.
  ASSERT_EQ(connect(client.Handle(), &nobody, sizeof nobody), 0);
  ASSERT_TRUE(server.AwaitInput(0));
  EXPECT_TRUE(server.isConnected());
  // The system reports a reset once, and a further plain read would look like an end of stream.
  // The second round makes sure that the socket remembers. An unhandled SIGPIPE from Send would
  // end the whole test program.
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(server.Recv() || server.isEndOfStream());
    EXPECT_EQ(server.ErrorCode, WSAECONNRESET);
    EXPECT_EQ(server.Send("x"), -1);
    EXPECT_EQ(server.ErrorCode, WSAECONNRESET);
  }
}

TEST_P(Transfer, TimesOut) {
  const FailureLog failures(client);
  const TempDir dir;
  client.RecvTimeout(20);
  client.SendTimeout(20);
  // A loop of receives keeps to the time-out just as well on a socket that does not block.
  for (const bool blocking : {true, false}) {
    SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
    client.SetBlockingMode(blocking);
    server.Send("part");
    ASSERT_TRUE(client.AwaitInput(0));
    // On a time-out the TLS socket returns the partial line and the plain one returns nothing.
    // Either way "part" has been consumed, which the next AwaitInput and the 4 bytes of the file,
    // not 8, confirm.
    EXPECT_EQ(client.RecvLine(), GetParam() ? std::optional("part") : std::nullopt);
    EXPECT_EQ(client.ErrorCode, WSAETIMEDOUT);
    EXPECT_FALSE(client.isEndOfStream() || client.AwaitInput(1));
    server.Send("file");
    EXPECT_EQ(client.RecvFile(dir / "received", 10), 4);
    EXPECT_EQ(client.ErrorCode, WSAETIMEDOUT);
  }
  client.SetBlockingMode(true);

  server.Send("more");
  ASSERT_TRUE(client.AwaitInput(0));
  EXPECT_EQ(client.Recv(), "more");
  // 32 MiB is more than the buffers hold, and the server reads nothing, so the send has to stall.
  EXPECT_EQ(client.Send(std::string(32 << 20, 'x')), -1);
  EXPECT_EQ(client.ErrorCode, WSAETIMEDOUT);
  EXPECT_THAT(failures.codes, testing::Each(WSAETIMEDOUT));
  // On a plain connection RecvLine and RecvFile time out once in each of two rounds, and the send
  // once: 2 * 2 + 1 = 5. Over TLS the same time-outs show only in ErrorCode.
  EXPECT_EQ(failures.codes.size(), GetParam() ? 0U : 5U);
}

// The send time-out is time without progress: a peer that takes nothing is given it once, whether the data
// goes in one call or in pieces, and a peer that keeps taking a little is never cut, however long the whole.
TEST_P(Transfer, ASendTimesOutOnlyAfterItsTimeWithoutProgress) {
  using Clock = std::chrono::steady_clock;
  constexpr Milliseconds timeout = 1000;
  // Small buffers on both ends make a send depend on the reader almost from the start.
  const auto limitBuffers = [&](qvSocket& sender, qvSocket& receiver) {
    sender.SendTimeout(timeout);
    sender.SendBufferSize(8192);
    receiver.RecvBufferSize(8192);
  };
  limitBuffers(client, server);
  // The largest size is 524288 bytes. At no more than 16384 for each receive, the reader needs at
  // least 32 of them, with a pause of 20 ms after each.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{8192}, std::size_t{512} << 10}) {
    SCOPED_TRACE(size);
    const std::string data = Noise(size);
    auto received = std::async(std::launch::async, [&] {
      std::string all;
      while (all.size() < size) {
        all += server.Recv(16384).value_or("");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return all;
    });
    EXPECT_EQ(client.Send(data), std::ssize(data));
    EXPECT_TRUE(received.get() == data);
  }

  const TempDir dir;
  const std::string file = dir.Write("file", std::string(16 << 20, 'x'));
  const std::pair<const char*, std::function<std::int64_t(qvSocket&)>> silentPeers[] = {
      {"one send", [](qvSocket& sender) { return sender.Send(std::string(16 << 20, 'x')); }},
      {"a file in pieces", [&](qvSocket& sender) { return sender.SendFile(file); }},
  };
  for (const auto& [name, send] : silentPeers) {
    SCOPED_TRACE(name);
    // A fresh pair for each case, whose server never reads, so earlier traffic cannot count as
    // progress.
    const SocketPair silent(GetParam() ? &certificates : nullptr);
    limitBuffers(*silent.client, *silent.server);
    const auto start = Clock::now();
    EXPECT_EQ(send(*silent.client), -1);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(silent.client->ErrorCode, WSAETIMEDOUT);
    // With a time-out of 1000 ms the wait must last at least 1000 and less than 1900 ms.
    EXPECT_GE(waited, timeout);
    EXPECT_LT(waited,
              timeout * 19 / 10);  // a wait that started anew with each retry would take twice as long
  }
}

// Linux tells of room to send only once a large share of the send buffer has drained, which a steady reader
// takes longer for than the time-out: the sender must see that the reader takes its bytes all the same.
TEST_P(Transfer, AReaderThatTakesALittleAtATimeIsNotCutOff) {
  // 1 MiB in pieces of at most 4096 bytes takes at least 256 receives, and with 50 ms between them
  // 12.8 seconds. That is far beyond the send time-out of 1000 ms, so only progress can keep the
  // sender going.
  constexpr std::size_t size = 1 << 20;
  client.SendTimeout(1000);
  client.SendBufferSize(192 << 10);  // within what Linux grants by default
  server.RecvBufferSize(16 << 10);   // so that its system acknowledges what it reads in small steps
  const std::string data = Noise(size);
  auto received = std::async(std::launch::async, [&] {
    std::string all;
    while (all.size() < size) {
      const auto piece = server.Recv(4096);
      if (!piece) break;
      all += *piece;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return all;
  });
  EXPECT_EQ(client.Send(data), std::ssize(data)) << client.ErrorCode;
  // After a failed send the reader still waits for the missing bytes. Closing ends its loop,
  // without which get() would not return.
  if (client.ErrorCode != 0) client.Close();
  EXPECT_TRUE(received.get() == data);
}

TEST_P(Transfer, SignalsNeitherEndAWaitNorPutOffItsTimeOut) {
  // The handler does nothing but has to be there, since SIGUSR1 ends a process by default.
  const auto previous = std::signal(SIGUSR1, [](int) {});
  client.RecvTimeout(100);
  client.SendTimeout(100);
  {
    // pthread_self() is evaluated here, in the thread that makes the ticker, so the signals
    // interrupt the test's own waits. The jthread stops and joins at the end of the block, before
    // the former handler returns; a later signal could otherwise end the process.
    const std::jthread ticker([waiting = pthread_self()](const std::stop_token& stop) {
      while (!stop.stop_requested()) {
        pthread_kill(waiting, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // A signal comes about every millisecond. A wait that ended at one would return too early, and
    // one that started over would never reach its 100 ms.
    client.Recv();
    EXPECT_EQ(client.ErrorCode, WSAETIMEDOUT);
    EXPECT_EQ(client.Send(std::string(32 << 20, 'x')), -1);
    EXPECT_EQ(client.ErrorCode, WSAETIMEDOUT);
  }
  EXPECT_NE(std::signal(SIGUSR1, previous), SIG_ERR);
}

TEST_P(Transfer, SendsAndReceivesAtOnce) {
  const std::string data = Noise(12 << 20);
  auto echo = std::async(std::launch::async, [&] {
    while (const auto piece = server.Recv(50000)) server.Send(*piece);
  });
  // The client must read while it sends. If it read only afterwards, 12 MiB would fill the buffers
  // in both directions and leave both ends waiting for room.
  auto echoed = std::async(std::launch::async, [&] { return RecvAll(client, data.size()); });
  EXPECT_EQ(client.Send(data), std::ssize(data));
  EXPECT_TRUE(echoed.get() == data);
  // Ends the server's receive loop; the destructor of echo waits for that thread.
  client.Close();
}

TEST_P(Transfer, EncodesEachCall) {
  client.isEncoded = true;
  client.Send("secret");
  // The server does not decode yet, so the peek shows the encoded bytes as they travelled. They
  // stay in place for the decoded read below.
  EXPECT_EQ(server.Recv(6, SocketFlag::Peek), QVCRYPT("secret"));
  server.isEncoded = true;
  EXPECT_EQ(server.Recv(6), "secret");
}

TEST_P(Transfer, StopsReceivingAndStillSends) {
  auto idle = std::async(std::launch::async, [&] { return server.Recv(); });
  // Called from another thread than the one in Recv, and has to wake it. Only the receiving
  // direction stops.
  server.StopReceiving();
  EXPECT_EQ(idle.get(), std::nullopt);
  EXPECT_EQ(server.Send("bye"), 3);
  EXPECT_EQ(client.Recv(), "bye");
}

TEST_P(Transfer, OrderlyCloseDeliversTheAnswerToAPeerThatStillSends) {
  auto closed = std::async(std::launch::async, [&] {
    server.Send("too much");
    // Closing a TCP socket with unread input can send a reset, which may cost the peer an answer
    // it has not read yet. The orderly close must therefore keep taking the client's 16 MiB until
    // the client closes too.
    return server.CloseOrderly(60000);
  });
  EXPECT_EQ(client.Send(std::string(16 << 20, 'x')), 16 << 20);
  EXPECT_EQ(RecvAll(client), "too much");
  EXPECT_TRUE(client.isEndOfStream());
  client.Close();
  EXPECT_TRUE(closed.get());

  // Here the client never closes, so the wait runs out and the result is false.
  EXPECT_FALSE(SocketPair().server->CloseOrderly(1));
}

TEST_P(Transfer, MovesAFileWholeAlsoWithoutBlocking) {
  const std::string data = Noise(3'000'001);
  WriteFile("source", data);
  // The old target is longer than the 3,000,001 bytes to come. Unless the receive truncates it,
  // 999,999 old bytes would remain at its end.
  WriteFile("target", std::string(4'000'000, 'o'));
  client.SendBufferSize(20000);
  client.SetBlockingMode(false);
  server.SetBlockingMode(false);
  auto received = std::async(std::launch::async, [&] { return server.RecvFile("target"); });
  EXPECT_EQ(client.SendFile("source", 0, 1 << 20), std::ssize(data));
  // No length was given to RecvFile, so only the end of the stream tells it that the file is
  // complete.
  client.Close();
  EXPECT_EQ(received.get(), std::ssize(data));
  EXPECT_TRUE(ReadFile("target") == data);
}

TEST(SocketTransfer, HalfClosedConnectionCarriesTheOtherDirection) {
  const SocketPair pair;
  const EventLog log(*pair.server);
  ASSERT_TRUE(pair.client->ShutDown(SocketDirection::Send));
  EXPECT_EQ(pair.client->Send("x"), -1);
  EXPECT_EQ(pair.client->ErrorCode, WSAESHUTDOWN);
  EXPECT_FALSE(pair.server->Recv());
  // The end of the stream is reported as a receive as well.
  EXPECT_THAT(log.events, ElementsAre(SocketEvent::Received));
  pair.server->Send("answer");
  EXPECT_EQ(pair.client->Recv(), "answer");
}

TEST(SocketTransfer, GathersWhileDataKeepsArriving) {
  const SocketPair pair;
  pair.client->TCPNoDelay(true);
  pair.client->Send("ab");
  ASSERT_TRUE(pair.server->AwaitInput(0));
  // The receiver looks only every 20 ms, so on a busy machine it can take a few tries to be in time.
  EXPECT_TRUE(Eventually([&] {
    auto rest = std::async(std::launch::async, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pair.client->Send("cd");
    });
    const std::string first = pair.server->Recv(4, 0, 200).value();
    // If the first receive was too early and got only "ab", this takes the "cd" so that the next
    // try begins with an empty stream. The "ab" sent below is the start of that try.
    RecvAll(*pair.server, 4 - first.size());
    rest.get();
    pair.client->Send("ab");
    return first == "abcd";
  }));
}

TEST(SocketTransfer, CarriesDatagrams) {
  const auto receiver = QVSOCKET().New(AddressFamily::IPv4, SocketType::Datagram);
  const auto sender = QVSOCKET().New(AddressFamily::IPv4, SocketType::Datagram);
  ASSERT_TRUE(receiver->Bind(loopback));
  const int port = *receiver->LocalPort();

  EXPECT_EQ(sender->Send("too long", 0, loopback, port), 8);
  // A datagram is taken whole or cut: the first three bytes arrive, the rest is lost, and
  // ErrorCode says so although there is a result.
  EXPECT_EQ(receiver->Recv(3), "too");
  EXPECT_EQ(receiver->ErrorCode, WSAEMSGSIZE);
  EXPECT_EQ(receiver->RemotePort(), sender->LocalPort());
  EXPECT_EQ(sender->Send("x", 0, "no..such.host", port), -1);
  EXPECT_EQ(sender->Send("x", 0, "0.0.0.0", port), -1);
  EXPECT_EQ(sender->ErrorCode, WSAEADDRNOTAVAIL);

  // Receiving recorded the sender's address, and connecting to it lets Send work with an empty
  // host and port 0.
  ASSERT_TRUE(receiver->Connect(receiver->RemoteAddr(), *receiver->RemotePort()));
  receiver->Send("reply", 0, {}, 0);
  EXPECT_EQ(sender->Recv(), "reply");

  // An empty host and port 0 dissolve the association. A connected datagram socket takes datagrams
  // from its peer alone.
  ASSERT_TRUE(receiver->Connect({}, 0));
  EXPECT_FALSE(receiver->Connected);
  QVSOCKET().New(sender)->Send("stranger", 0, loopback, port);
  EXPECT_EQ(receiver->Recv(), "stranger");
}

}  // namespace
}  // namespace quorvel
