#include "quorvel/client/websocket.hpp"

#include <gmock/gmock.h>

#include <future>

#include "quorvel/foundation/base64.hpp"
#include "quorvel/host/serialize.hpp"
#include "quorvel/platform/socket_errors.hpp"

#include "client/websocket_reader.hpp"
#include "scripts.hpp"

namespace quorvel::test {
namespace {

using namespace std::string_literals;
using namespace testing;
using Op = WebSocketOpCode;

const std::string agreement = "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n";
const std::string accept = "Sec-WebSocket-Accept: ACCEPT\r\n\r\n";

std::string Frame(std::string_view payload, int opcode = Op::Text, bool fin = true) {
  return __WEBSOCKETFRAME(payload, opcode, fin, false);
}

/// The test itself plays the server.
struct WebSocket : Test {
  /// Runs `Open`, and answers with `answer`, in which the right value stands for "ACCEPT".
  bool Open(const std::string& answer = agreement + accept, const VariableList& headers = {}) {
    const std::string url = "ws://127.0.0.1:" + std::to_string(listener.Port()) + "/chat";
    auto opened = std::async(std::launch::async, [&] { return client.Open(url, headers); });
    server.emplace(listener.Accept());
    request = ReadRequest(*server);
    key = text::Cut(text::Cut(request, "Sec-WebSocket-Key: ").after, "\r\n").before;
    server->Send(text::Replace(answer, "ACCEPT", __WEBSOCKETKEY(key)));
    return opened.get();
  }

  /// The opcode and the payload of the client's next frame, which must be short and masked.
  std::pair<int, std::string> NextFrame() {
    std::string frame = server->Read(2);
    EXPECT_TRUE(frame.at(1) & 0x80);
    frame += server->Read(4 + (frame.at(1) & 0x7F));
    std::string_view input = frame;
    const auto message = detail::WebSocketReader().Read(input).value();
    return {message.opcode, message.payload};
  }

  RawListener listener;
  std::optional<RawConnection> server;
  std::string request;
  std::string key;
  qvWebSocket client;
};

TEST_F(WebSocket, OpensWithItsOwnHeadersAndANewKeyEachTime) {
  ASSERT_TRUE(Open(agreement + accept, {{"Origin", "http://here"}, {"upgrade", "other"}}));
  EXPECT_THAT(request, AllOf(StartsWith("GET /chat HTTP/1.1\r\n"), HasSubstr("Origin: http://here\r\n"),
                             HasSubstr("pgrade: websocket\r\n"), HasSubstr("Connection: Upgrade\r\n"),
                             HasSubstr("Sec-WebSocket-Protocol: chat\r\nSec-WebSocket-Version: 13\r\n"),
                             Not(ContainsRegex("Accept|other"))));
  EXPECT_THAT(QVBASE64DECODE(key), MatchesRegex("[0-9]{16}"));

  // Neither the first connection nor its half frame plays a part in the second.
  const std::string firstKey = key;
  server->Send(Frame("whole") + Frame("half").substr(0, 3));
  EXPECT_EQ(client.Recv(), "whole");
  ASSERT_TRUE(Open(agreement + accept + Frame("new")));
  EXPECT_NE(key, firstKey);
  EXPECT_EQ(client.Recv(), "new");
}

TEST_F(WebSocket, RefusesAnAnswerThatIsNoUpgradeAndSaysWhy) {
  const std::string wrongAccept = "101 Switching Protocols without the right Sec-WebSocket-Accept";
  const std::pair<std::string, std::string> cases[] = {
      {agreement + "\r\n", wrongAccept},
      {agreement + "Sec-WebSocket-Accept: d3Jvbmc=\r\n\r\n", wrongAccept},
      {"HTTP/1.1 101 Switching Protocols\r\n" + accept,
       "101 Switching Protocols without \"Connection: Upgrade\""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: Upgrade\r\n" + accept, "200 OK"},
      {Answer("no", "403 Forbidden", "Connection: close\r\n"), "403 Forbidden"},
      {"HTTP/1.1 501\r\nContent-Length: 0\r\n\r\n", "501 Not Implemented"},
  };
  for (const auto& [answer, reason] : cases) {
    EXPECT_FALSE(Open(answer)) << answer;
    EXPECT_EQ(client.ErrorSource + ": " + client.ErrorMessage(),
              "Server: failed websocket upgrade request: " + reason);
    EXPECT_FALSE(client.Handle());
  }
  EXPECT_EQ(client.Send("a"), -1);
  EXPECT_TRUE(client.Recv().isNil());
}

TEST_F(WebSocket, ReturnsFramesThatCameWithTheAnswerOneByOne) {
  const Value array = Array{1, "two"};
  const std::string serialised = Var2Bin(array);
  ASSERT_TRUE(Open(agreement + accept + Frame("a") + Frame("", Op::Binary) + "\x87" +
                   static_cast<char>(serialised.size()) + serialised));
  EXPECT_EQ(client.Recv(), "a");
  EXPECT_EQ(client.OpCode, Op::Text);
  EXPECT_EQ(client.Recv(), "");
  EXPECT_EQ(client.OpCode, Op::Binary);
  EXPECT_EQ(client.Recv(), array);
}

TEST_F(WebSocket, APingBetweenFragmentsIsAnsweredAndLeavesTheMessageWhole) {
  ASSERT_TRUE(Open());
  server->Send(Frame("one ", Op::Text, false) + Frame("abc", Op::Ping) + Frame("def", Op::Ping) +
               Frame("two", Op::Continuation));
  EXPECT_EQ(client.Recv(), "abc");
  EXPECT_EQ(client.OpCode, Op::Ping);
  client.AutoPong = false;
  EXPECT_EQ(client.Recv(), "def");
  EXPECT_EQ(client.Recv(), "one two");
  EXPECT_EQ(client.OpCode, Op::Text);

  EXPECT_EQ(client.Send("end"), 9);
  EXPECT_THAT(NextFrame(), Pair(Op::Pong, "abc"));
  EXPECT_THAT(NextFrame(), Pair(Op::Text, "end"));
}

TEST_F(WebSocket, ACloseFrameIsAnsweredAndEndsTheConnection) {
  ASSERT_TRUE(Open());
  server->Send(Frame("\x03\xE8", Op::Close));
  EXPECT_EQ(client.Recv(), "\x03\xE8");
  EXPECT_EQ(client.OpCode, Op::Close);
  EXPECT_FALSE(client.Socket);
  EXPECT_THAT(NextFrame(), Pair(Op::Close, ""));
  EXPECT_EQ(server->ReadToEnd(), "");
}

TEST_F(WebSocket, GoesOnWhereAPauseStoppedIt) {
  const std::string bytes = Frame("one ", Op::Text, false) + Frame(std::string(126, 'x'), Op::Continuation);
  for (const bool blocking : {true, false}) {
    ASSERT_TRUE(Open());
    client.RecvTimeout(20);
    client.Socket->SetBlockingMode(blocking);
    // Before anything, inside a head, between fragments, inside a length, and inside a payload.
    std::size_t sent = 0;
    for (const std::size_t pause : {0, 1, 6, 9, 50}) {
      server->Send(bytes.substr(sent, pause - sent));
      sent = pause;
      EXPECT_EQ(client.Recv(), "");
      EXPECT_FALSE(client.OpCode);
    }
    client.Socket->SetBlockingMode(true);
    client.RecvTimeout(std::nullopt);
    server->Send(bytes.substr(sent));
    EXPECT_EQ(client.Recv(), "one " + std::string(126, 'x'));
  }
}

TEST_F(WebSocket, ABrokenStreamGivesNILAndEndsTheConnection) {
  const std::pair<std::string, int> cases[] = {
      {Frame("part", Op::Text, false), 0},
      {Frame("cut short").substr(0, 5), 0},
      {"\x82\x7F\x80\x00\x00\x00\x00\x00\x00\x00"s, WSAECONNABORTED},
      {"\x87\x05[1,2]"s, WSAECONNABORTED},  // No serialised value.
  };
  for (const auto& [bytes, code] : cases) {
    ASSERT_TRUE(Open());
    server->Send(bytes);
    server->FinishSending();
    EXPECT_TRUE(client.Recv().isNil());
    EXPECT_FALSE(client.OpCode);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.Socket->ErrorCode, code);
    EXPECT_EQ(client.ErrorSource, code == 0 ? "" : "Server: invalid message");
    EXPECT_EQ(server->ReadToEnd(), "");
  }
}

TEST_F(WebSocket, AHostValueIsRefusedOnlyIfItWouldHoldFarMoreThanItsSize) {
  ASSERT_TRUE(Open());
  const Value ordinary = Array(100'000, Value(Array{7, "seven", 2.5}));
  const std::string nils = "QV1:[" + std::string(1'000'000, 'U') + "]";
  for (const std::string& bytes : {Var2Bin(ordinary), nils}) {
    // A frame of opcode 7 as a peer sends it: the serialised form as its payload.
    const std::string frame = "\x87" + Frame(bytes).substr(1);
    auto sent = std::async(std::launch::async, [&] { server->Send(frame); });
    const Value received = client.Recv();
    sent.get();
    if (bytes == nils) {
      EXPECT_TRUE(received.isNil());
      EXPECT_EQ(client.Socket->ErrorCode, WSAECONNABORTED);
    } else {
      EXPECT_TRUE(received == ordinary);
      EXPECT_EQ(client.OpCode, Op::HostValue);
    }
  }
}

TEST_F(WebSocket, AMessageBeyondTheBoundIsRefusedByTheHeadThatAnnouncesIt) {
  const std::string big(1000, 'x');
  std::string emptyFragments;
  for (int count = 0; count < 1200; ++count) emptyFragments += Frame("", Op::Continuation, false);
  const std::pair<std::int64_t, std::string> cases[] = {
      // 2 GiB and 2^63 - 1 bytes against the usual bound, and a bound of the application's that fragments
      // overstep.
      {qvWebSocket().MaxMessageSize, "\x82\x7F\x00\x00\x00\x00\x80\x00\x00\x00"s},
      {qvWebSocket().MaxMessageSize, "\x82\x7F\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s},
      {std::int64_t{8} << 30, "\x82\x7F\x00\x00\x00\x02\x00\x00\x00\x01"s},
      {1000, Frame(big.substr(0, 600), Op::Text, false) + Frame(big.substr(0, 400), Op::Continuation, false) +
                 Frame("y", Op::Continuation).substr(0, 2)},
      {1000, Frame("a", Op::Text, false) + emptyFragments},
  };
  for (const auto& [bound, bytes] : cases) {
    ASSERT_TRUE(Open());
    client.RecvTimeout(10'000);  // Only so that a fault shows as a failure rather than a hang.
    client.MaxMessageSize = bound;
    server->Send(Frame(big, Op::Binary) + bytes);
    EXPECT_EQ(client.Recv(), big);  // The bound itself is allowed.
    EXPECT_TRUE(client.Recv().isNil());
    EXPECT_FALSE(client.OpCode);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.Socket->ErrorCode, WSAEMSGSIZE);
    EXPECT_THAT(client.ErrorMessage(), HasSubstr("MaxMessageSize"));
    EXPECT_THAT(NextFrame(), Pair(Op::Close, "\x03\xF1"));
    EXPECT_EQ(server->ReadToEnd(), "");
  }
}

}  // namespace
}  // namespace quorvel::test
