/*
 * Tests the client end to end over a real loopback connection, with the test acting as the server.
 * The fixture's `Open` runs the client's handshake on a second thread, while the test's thread
 * accepts the connection, reads the request and answers it. After that the tests send raw frames
 * through `server`, look at what `Recv` returns and at the error state of `client`, and read the
 * client's own frames back with `NextFrame`. `Open` has to succeed before frames are exchanged,
 * and calling it again replaces the connection, which is how the loops start afresh for each case.
 */
#include "quorvel/client/websocket.hpp"

#include <gmock/gmock.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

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

// There is no blank line at the end, so that further headers can be added. `accept` ends the
// header block and has to come last.
const std::string agreement =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
const std::string accept = "Sec-WebSocket-Accept: ACCEPT\r\n\r\n";

// Builds a frame as a server sends it, without a mask.
std::string Frame(std::string_view payload, int opcode = Op::Text, bool fin = true) {
  return __WEBSOCKETFRAME(payload, opcode, fin, false);
}

/// The test itself plays the server.
struct WebSocket : Test {
  /// Runs `Open`, and answers with `answer`, in which the right value stands for "ACCEPT".
  bool Open(const std::string& answer = agreement + accept, const VariableList& headers = {}) {
    const std::string url = "ws://127.0.0.1:" + std::to_string(listener.Port()) + "/chat";
    // The client's `Open` does not return before it has its answer, so it runs on another thread
    // while this one accepts, reads and replies.
    auto opened = std::async(std::launch::async, [&] { return client.Open(url, headers); });
    server.emplace(listener.Accept());
    request = ReadRequest(*server);
    key = text::Cut(text::Cut(request, "Sec-WebSocket-Key: ").after, "\r\n").before;
    // The accept value depends on the key in this very request, so it can be filled in only now.
    // An answer without "ACCEPT" goes out unchanged.
    server->Send(text::Replace(answer, "ACCEPT", __WEBSOCKETKEY(key)));
    return opened.get();
  }

  /// The opcode and the payload of the client's next frame, which must be short and masked.
  std::pair<int, std::string> NextFrame() {
    std::string frame = server->Read(2);
    EXPECT_TRUE(frame.at(1) & 0x80);
    // After the two head bytes come four key bytes and the payload. For "end" the length is 3, so
    // 7 more bytes are read. This holds only for lengths up to 125, which fit in the head itself.
    frame += server->Read(4 + (frame.at(1) & 0x7F));
    std::string_view input = frame;
    // `value()` throws if the bytes are no complete message, so a fragment or a broken frame ends
    // the test here.
    const auto message = detail::WebSocketReader(/*fromClient=*/true).Read(input).value();
    return {message.opcode, message.payload};
  }

  /// Opens a connection whose frames stall soon while the server reads nothing: small buffers at both ends.
  bool OpenChoked() {
    constexpr int bufferSize = 4096;
    // Accepted sockets inherit this size from the listener, so it has to be set before the client
    // connects.
    setsockopt(listener.Descriptor(), SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    if (!Open()) return false;
    constexpr int noDelay = 1;  // The pings go out while the server's window is shut.
    setsockopt(server->Descriptor(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    client.Socket->SendBufferSize(bufferSize);
    // A send that cannot go on gives up after this short time instead of waiting for a server that
    // does not read.
    client.Socket->SendTimeout(20);
    return true;
  }

  RawListener listener;
  // Empty until the first `Open`; each later one puts a new connection in its place, while
  // `listener` keeps its port.
  std::optional<RawConnection> server;
  std::string request;
  std::string key;
  qvWebSocket client;
};

TEST_F(WebSocket, OpensWithItsOwnHeadersAndANewKeyEachTime) {
  ASSERT_TRUE(Open(agreement + accept, {{"Origin", "http://here"}, {"upgrade", "other"}}));
  // The pattern "pgrade" leaves the case of the first letter open. The caller's "upgrade: other"
  // must not get through, whereas its Origin header must.
  EXPECT_THAT(request, AllOf(StartsWith("GET /chat HTTP/1.1\r\n"), HasSubstr("Origin: http://here\r\n"),
                             HasSubstr("pgrade: websocket\r\n"), HasSubstr("Connection: Upgrade\r\n"),
                             HasSubstr("Sec-WebSocket-Protocol: chat\r\nSec-WebSocket-Version: 13\r\n"),
                             Not(ContainsRegex("Accept|other"))));
  // The key is the Base64 form of 16 bytes, the length the protocol asks for, and here each of
  // them is a decimal digit.
  EXPECT_THAT(QVBASE64DECODE(key), MatchesRegex("[0-9]{16}"));

  // Neither the first connection nor its half frame plays a part in the second.
  const std::string firstKey = key;
  // The last three bytes are the head of the second frame and its "h", so the client is left in
  // the middle of a frame when it opens again.
  server->Send(Frame("whole") + Frame("half").substr(0, 3));
  EXPECT_EQ(client.Recv(), "whole");
  ASSERT_TRUE(Open(agreement + accept + Frame("new")));
  EXPECT_NE(key, firstKey);
  EXPECT_EQ(client.Recv(), "new");
}

TEST_F(WebSocket, RefusesAnAnswerThatIsNoUpgradeAndSaysWhy) {
  const std::string wrongAccept = "101 Switching Protocols without the right Sec-WebSocket-Accept";
  // Each answer lacks or spoils one thing. "chat, other" is refused although it contains the
  // offered "chat", because the server may choose only one. The bare 501 has no reason phrase, yet
  // the message is expected to name one.
  const std::pair<std::string, std::string> cases[] = {
      {agreement + "\r\n", wrongAccept},
      {agreement + "Sec-WebSocket-Accept: d3Jvbmc=\r\n\r\n", wrongAccept},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n" + accept,
       "101 Switching Protocols without \"Connection: Upgrade\""},
      {"HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n" + accept,
       "101 Switching Protocols without \"Upgrade: websocket\""},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n" + accept,
       "101 Switching Protocols without \"Upgrade: websocket\""},
      {agreement + "Sec-WebSocket-Protocol: superchat\r\n" + accept,
       "101 Switching Protocols with the Sec-WebSocket-Protocol \"superchat\", which was not offered"},
      {agreement + "Sec-WebSocket-Protocol: chat, other\r\n" + accept,
       "101 Switching Protocols with the Sec-WebSocket-Protocol \"chat, other\", which was not offered"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: Upgrade\r\n" + accept, "200 OK"},
      {Answer("no", "403 Forbidden", "Connection: close\r\n"), "403 Forbidden"},
      {"HTTP/1.1 501\r\nContent-Length: 0\r\n\r\n", "501 Not Implemented"},
  };
  for (const auto& [answer, reason] : cases) {
    EXPECT_FALSE(Open(answer)) << answer;
    // Source and message are joined so that one comparison covers both.
    EXPECT_EQ(client.ErrorSource + ": " + client.ErrorMessage(),
              "Server: failed websocket upgrade request: " + reason);
    EXPECT_FALSE(client.Handle());
  }
  // After a failed opening, sending gives -1 and receiving gives NIL rather than waiting.
  EXPECT_EQ(client.Send("a"), -1);
  EXPECT_TRUE(client.Recv().isNil());
}

TEST_F(WebSocket, TakesAnUpgradeHoweverItsTokensAreWritten) {
  // The tokens may differ in case and have spaces around them. An answer may also name the one
  // protocol that was offered.
  for (const std::string& answer : {
           "HTTP/1.1 101 Switching Protocols\r\nUpgrade: WebSocket\r\nConnection: upgrade\r\n" + accept,
           "HTTP/1.1 101 Switching Protocols\r\nupgrade: WEBSOCKET \r\nConnection: UPGRADE\r\n" + accept,
           agreement + "Sec-WebSocket-Protocol: chat\r\n" + accept,
           agreement + "Sec-WebSocket-Protocol:  chat \r\n" + accept,
       }) {
    EXPECT_TRUE(Open(answer)) << answer << client.ErrorMessage();
    server->Send(Frame("ok"));
    EXPECT_EQ(client.Recv(), "ok");
  }
}

TEST_F(WebSocket, ReturnsFramesThatCameWithTheAnswerOneByOne) {
  const std::string serialised = Var2Bin(Array{1, "two"});
  // The frames are sent together with the header block, so bytes read beyond its end have to reach
  // the frame reader and not be lost.
  ASSERT_TRUE(Open(agreement + accept + Frame("a") + Frame("", Op::Binary) +
                   __WEBSOCKETFRAME(Array{1, "two"}, Op::HostValue, true, false)));
  EXPECT_EQ(client.Recv(), "a");
  EXPECT_EQ(client.OpCode, Op::Text);
  // An empty message also gives "", but it sets `OpCode`. That tells it from a wait that ended
  // without a message, which leaves `OpCode` unset.
  EXPECT_EQ(client.Recv(), "");
  EXPECT_EQ(client.OpCode, Op::Binary);
  // A host value travels as the text of its serialised form.
  EXPECT_EQ(client.Recv(), serialised);
  EXPECT_EQ(client.OpCode, Op::Text);
}

TEST_F(WebSocket, APingBetweenFragmentsIsAnsweredAndLeavesTheMessageWhole) {
  ASSERT_TRUE(Open());
  // Both pings arrive inside an unfinished text message. `Recv` hands them out first and then the
  // joined text, whose opcode is that of its first fragment.
  server->Send(Frame("one ", Op::Text, false) + Frame("abc", Op::Ping) + Frame("def", Op::Ping) +
               Frame("two", Op::Continuation));
  EXPECT_EQ(client.Recv(), "abc");
  EXPECT_EQ(client.OpCode, Op::Ping);
  client.AutoPong = false;
  EXPECT_EQ(client.Recv(), "def");
  EXPECT_EQ(client.Recv(), "one two");
  EXPECT_EQ(client.OpCode, Op::Text);

  // The result counts the whole frame: 2 head bytes, 4 key bytes and 3 of payload make 9.
  EXPECT_EQ(client.Send("end"), 9);
  EXPECT_THAT(NextFrame(), Pair(Op::Pong, "abc"));
  // The text follows directly on the first pong, which shows that "def" got no answer once
  // `AutoPong` was off.
  EXPECT_THAT(NextFrame(), Pair(Op::Text, "end"));
}

TEST_F(WebSocket, AFrameThatDoesNotGoOutWholeFailsTheConnectionAndNothingFollowsIt) {
  const std::string payload(125, 'p');
  // A control frame carries at most 125 bytes, so this is the largest pong: 131 bytes.
  const std::size_t pongSize = 2 + 4 + payload.size();
  // 8 MiB is far more than the small buffers hold, so a single `Send` must stall. The pongs need
  // many rounds to fill the same buffers.
  const std::string message(std::size_t{8} << 20, 'm');
  for (const bool answeringPings : {true, false}) {
    ASSERT_TRUE(OpenChoked());
    std::size_t wholeBytes = 0;  // Of the frames that went out whole.
    std::size_t failedSize = 0;
    if (answeringPings) {
      failedSize = pongSize;
      // The server never reads the pongs, so they pile up until one cannot go out. The count only
      // keeps the loop finite.
      for (int pings = 0; pings < 100'000 && client.isConnected(); ++pings) {
        server->Send(Frame(payload, Op::Ping));  // One at a time, so that the client leaves nothing unread.
        const Value got = client.Recv();
        if (got.isNil()) break;
        ASSERT_EQ(got, payload);
        // A ping is returned only after its pong went out whole, so an error here would mean that
        // a failure was hidden from the caller.
        ASSERT_EQ(client.Socket->ErrorCode, 0) << "the answer to ping " << pings << " failed";
        wholeBytes += pongSize;
      }
    } else {
      // The size includes head and key: 10 + 4 + 8,388,608 = 8,388,622 bytes.
      failedSize = __WEBSOCKETFRAME(message, Op::Binary).size();
      EXPECT_EQ(client.Send(message, Op::Binary), -1);
    }
    EXPECT_FALSE(client.isConnected());
    // The socket object outlives the connection, so its error code can still be read.
    EXPECT_EQ(client.Socket->ErrorCode, WSAETIMEDOUT);
    EXPECT_EQ(client.ErrorSource, "Client: send error");
    EXPECT_EQ(client.ErrorMessage(), "a frame of " + std::to_string(failedSize) +
                                         " bytes could not be sent whole, and the connection is lost");
    EXPECT_TRUE(client.Recv().isNil());
    EXPECT_FALSE(client.OpCode);
    EXPECT_EQ(client.Send("more"), -1);
    client.Close();

    // The frames before, a piece of the one that failed, and nothing after it.
    const std::string received = server->ReadToEnd();
    ASSERT_GE(received.size(), wholeBytes);
    // Strictly less, because at least one byte of the failed frame must be missing. Anything sent
    // after it could push the count over this limit or garble the stream.
    EXPECT_LT(received.size(), wholeBytes + failedSize);
    std::string_view frames = std::string_view(received).substr(0, wholeBytes);
    detail::WebSocketReader reader(/*fromClient=*/true);
    while (const auto pong = reader.Read(frames)) ASSERT_THAT(*pong, FieldsAre(Op::Pong, payload));
    // The counted bytes end exactly on a frame boundary. When one large message was sent, the
    // count is 0 and the reader sees nothing.
    EXPECT_FALSE(reader.InFrame());
  }
}

TEST_F(WebSocket, AnAnswerThatCannotGoOutGivesNIL) {
  // Both kinds of frame call for an answer, and `Recv` must not return the frame as if that answer
  // had gone out.
  for (const int opcode : {Op::Ping, Op::Close}) {
    ASSERT_TRUE(Open());
    server->Send(Frame("\x03\xE8", opcode));
    server->Reset();
    pollfd reset{.fd = client.Socket->Handle(), .events = POLLRDHUP};
    // Without this wait the answer might be sent before the reset arrives, and the test would
    // depend on timing.
    ASSERT_EQ(poll(&reset, 1, -1), 1);  // The frame has come, and the connection is gone.

    EXPECT_TRUE(client.Recv().isNil()) << opcode;
    EXPECT_FALSE(client.OpCode);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.ErrorSource, "Client: send error");
  }
}

TEST_F(WebSocket, ACloseFrameIsAnsweredAndEndsTheConnection) {
  ASSERT_TRUE(Open());
  // The two bytes are the status 1000 in network order: 3 * 256 + 232.
  server->Send(Frame("\x03\xE8", Op::Close));
  EXPECT_EQ(client.Recv(), "\x03\xE8");
  EXPECT_EQ(client.OpCode, Op::Close);
  // An orderly close releases the socket object, unlike a failure, after which it remains for its
  // error code.
  EXPECT_FALSE(client.Socket);
  EXPECT_THAT(NextFrame(), Pair(Op::Close, ""));
  EXPECT_EQ(server->ReadToEnd(), "");
}

TEST_F(WebSocket, GoesOnWhereAPauseStoppedIt) {
  // The first frame takes 6 bytes. The second has a 4-byte head, because 126 no longer fits in the
  // 7-bit length, so byte 8 begins its two-byte length and byte 10 its payload.
  const std::string bytes = Frame("one ", Op::Text, false) + Frame(std::string(126, 'x'), Op::Continuation);
  // A timeout on a blocking socket and an empty non-blocking one must look the same to the caller.
  for (const bool blocking : {true, false}) {
    ASSERT_TRUE(Open());
    client.RecvTimeout(20);
    client.Socket->SetBlockingMode(blocking);
    // Before anything, inside a head, between fragments, inside a length, and inside a payload.
    std::size_t sent = 0;
    for (const std::size_t pause : {0, 1, 6, 9, 50}) {
      // Each round sends only the bytes up to the next pause, so the client has to keep its
      // partial frame from one `Recv` to the next.
      server->Send(bytes.substr(sent, pause - sent));
      sent = pause;
      EXPECT_EQ(client.Recv(), "");
      EXPECT_FALSE(client.OpCode);
    }
    client.Socket->SetBlockingMode(true);
    // The last call has to wait for the rest, so neither the short timeout nor the non-blocking
    // mode may remain.
    client.RecvTimeout(std::nullopt);
    server->Send(bytes.substr(sent));
    EXPECT_EQ(client.Recv(), "one " + std::string(126, 'x'));
  }
}

TEST_F(WebSocket, ABrokenStreamGivesNILAndEndsTheConnection) {
  struct Case {
    std::string bytes;
    int code;
    std::string reason;      // "" for an end between messages, which is no failure.
    std::string closeFrame;  // What the client answers.
  };
  const std::string cut = "the server closed the connection in the middle of a message";
  // The connection ends after no bytes, after a whole first fragment, inside a payload and inside
  // a head. Only the last case breaks the protocol itself, and only that one is answered, with
  // status 1002.
  const Case cases[] = {
      {"", 0, "", ""},
      {Frame("part", Op::Text, false), 0, cut, ""},
      {Frame("cut short").substr(0, 5), 0, cut, ""},
      {Frame("cut short").substr(0, 1), 0, cut, ""},
      {"\x82\x7F\x80\x00\x00\x00\x00\x00\x00\x00"s, WSAECONNABORTED,
       "the frames break the WebSocket protocol", "\x03\xEA"},
  };
  for (const auto& [bytes, code, reason, closeFrame] : cases) {
    SCOPED_TRACE(bytes.size());
    ASSERT_TRUE(Open());
    server->Send(bytes);
    // Only the sending side is ended, so the server can still read the client's close frame.
    server->FinishSending();
    EXPECT_TRUE(client.Recv().isNil());
    EXPECT_FALSE(client.OpCode);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.Socket->ErrorCode, code);
    EXPECT_EQ(client.ErrorSource, reason.empty() ? "" : "Server: invalid message");
    EXPECT_EQ(client.ErrorMessage(), reason);
    if (!closeFrame.empty()) {
      EXPECT_THAT(NextFrame(), Pair(Op::Close, closeFrame));
    }
    EXPECT_EQ(server->ReadToEnd(), "");
  }
}

TEST_F(WebSocket, FailsTheConnectionOnFramesThatBreakTheProtocol) {
  std::string closeTooShort = Frame("\x03\xE8", Op::Close);
  // Turns the bytes 88 02 03 E8 into 88 01 03: the length now announces one byte, which is half a
  // status.
  closeTooShort.replace(1, 3, "\x01\x03");
  const std::string euro = "\xE2\x82\xAC";
  // The high half of the first byte holds FIN (0x80) and the reserved bits 0x40, 0x20 and 0x10;
  // the low half is the opcode. So 0xC1 is a final text frame with the first reserved bit set.
  const std::pair<std::string, std::string> cases[] = {
      // In place of a masked frame of the server's, and of one that sets each reserved bit.
      {__WEBSOCKETFRAME("masked", Op::Text, true, true), "masked"},
      {"\xC1\x01a"s, "reserved bit"},
      {"\xA2\x01a"s, "reserved bit"},
      {"\x99\x00"s, "reserved bit"},
      {"\x83\x00"s, "reserved opcode"},
      {"\x86\x01a"s, "reserved opcode"},
      {"\x87\x00"s, "reserved opcode"},
      {"\x87"s + static_cast<char>(Var2Bin(Array{1, "two"}).size()) + Var2Bin(Array{1, "two"}),
       "reserved opcode"},
      {"\x8B\x00"s, "reserved opcode"},
      {"\x8F\x00"s, "reserved opcode"},
      {Frame("a", 3, false), "reserved opcode"},
      {Frame("one", Op::Text, false) + "\x84\x00"s, "reserved opcode"},
      {Frame("\x03\x03", Op::Close), "status"},
      {Frame("\x00\x00"s, Op::Close), "status"},
      {Frame("\x03\xE7", Op::Close), "status"},  // 999
      {Frame("\x03\xEC", Op::Close), "status"},  // 1004
      {Frame("\x03\xED", Op::Close), "status"},  // 1005
      {Frame("\x03\xEE", Op::Close), "status"},  // 1006
      {Frame("\x03\xF7", Op::Close), "status"},  // 1015
      {Frame("\x03\xF8", Op::Close), "status"},  // 1016
      {Frame("\x0B\xB7", Op::Close), "status"},  // 2999
      {Frame("\x13\x88", Op::Close), "status"},  // 5000
      {Frame("\xFF\xFF", Op::Close), "status"},  // 65535
      {Frame("\x03", Op::Close), "status"},      // A single byte.
      {closeTooShort, "status"},
  };
  for (const auto& [bytes, reason] : cases) {
    ASSERT_TRUE(Open());
    // The good frame in front must still be delivered, even if all the bytes arrive at once, and
    // the one behind must not be.
    server->Send(Frame("before") + bytes + Frame("after"));
    EXPECT_EQ(client.Recv(), "before");
    EXPECT_TRUE(client.Recv().isNil()) << PrintToString(bytes);
    EXPECT_FALSE(client.OpCode);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.Socket->ErrorCode, WSAECONNABORTED);
    EXPECT_EQ(client.ErrorSource, "Server: invalid message");
    EXPECT_THAT(client.ErrorMessage(), HasSubstr(reason));
    EXPECT_THAT(NextFrame(), Pair(Op::Close, "\x03\xEA")) << reason;  // 1002
    EXPECT_EQ(server->ReadToEnd(), "");
  }

  const std::string notUtf8[] = {
      "\x80",              // A lone continuation byte.
      "\xC3",              // A character cut off at the end.
      "\xC0\xAF",          // Overlong.
      "\xE0\x80\xAF",      // Overlong.
      "\xF0\x80\x80\xAF",  // Overlong.
      "\xED\xA0\x80",      // A surrogate.
      "\xF4\x90\x80\x80",  // Beyond U+10FFFF.
      "\xF5\x80\x80\x80",
      "\xFF",
      "ok\xE2\x82" + "x"s,  // A character broken off.
      euro.substr(0, 2),
  };
  for (const std::string& text : notUtf8) {
    // The same bad text comes as one frame, split after its first byte, completed by an empty
    // fragment, and as the reason in a close frame. A character cut off at the end shows as an
    // error only once the message is final.
    const std::string frames[] = {
        Frame(text),
        Frame("a", Op::Text, false) + Frame(text.substr(0, 1), Op::Continuation, false) +
            Frame(text.substr(1), Op::Continuation),
        Frame(text, Op::Text, false) + Frame("", Op::Continuation),
        Frame("\x03\xE8" + text, Op::Close),
    };
    for (const std::string& bytes : frames) {
      ASSERT_TRUE(Open());
      server->Send(bytes);
      EXPECT_TRUE(client.Recv().isNil()) << PrintToString(text);
      EXPECT_FALSE(client.isConnected());
      EXPECT_THAT(client.ErrorMessage(), HasSubstr("UTF-8"));
      // Bad text has a status of its own, distinct from the 1002 for broken framing.
      EXPECT_THAT(NextFrame(), Pair(Op::Close, "\x03\xEF"));  // 1007
    }
  }
}

TEST_F(WebSocket, TakesTheWholeOfOrdinaryTraffic) {
  // Every length of character, cut between any two of its bytes, at every size of message.
  const std::string characters[] = {"a",
                                    "\xC3\xA9",
                                    "\xE2\x82\xAC",
                                    "\xED\x9F\xBF",
                                    "\xEE\x80\x80",
                                    "\xF0\x9F\x98\x80",
                                    "\xF4\x8F\xBF\xBF",
                                    "\xEF\xBF\xBF"};
  ASSERT_TRUE(Open());
  // Several of these lie at the edges of what is valid: U+D7FF and U+E000 on either side of the
  // surrogates, and U+10FFFF as the last character.
  for (const std::string& character : characters) {
    // With "a", a count of 125 makes 126 bytes including the leading "x", the first size that
    // needs the two-byte length.
    for (const std::size_t count : {0UL, 1UL, 7UL, 8UL, 9UL, 125UL, 4000UL}) {
      std::string text = "x";
      for (std::size_t i = 0; i < count; ++i) text += character;
      for (std::size_t cut = 0; cut <= text.size() && cut < 12; ++cut) {
        // With the three-byte E2 82 AC repeated and a cut of 2, the fragments are "x" E2, then 82
        // AC E2, then the rest. The condition is needed because `substr` throws when it starts
        // beyond the end.
        server->Send(Frame(text.substr(0, cut), Op::Text, false) +
                     Frame(text.substr(cut, 3), Op::Continuation, false) +
                     Frame(cut + 3 < text.size() ? text.substr(cut + 3) : "", Op::Continuation));
        ASSERT_EQ(client.Recv(), text) << PrintToString(character) << " " << count << " " << cut;
      }
      server->Send(Frame(text));
      ASSERT_EQ(client.Recv(), text);
    }
  }
  // Binary data need not be UTF-8, nor pings and pongs.
  for (const int opcode : {Op::Binary, Op::Ping, Op::Pong}) {
    server->Send(Frame("\xFF\xC3", opcode));
    EXPECT_EQ(client.Recv(), "\xFF\xC3");
    EXPECT_EQ(client.OpCode, opcode);
  }
  // Of the three frames only the ping is answered, with the same bytes.
  EXPECT_THAT(NextFrame(), Pair(Op::Pong, "\xFF\xC3"));

  // Each status that may be sent, with and without a reason.
  for (const int status :
       {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 3000, 3999, 4000, 4999}) {
    // 123 bytes are the longest reason, since the status takes 2 of the 125 a control frame may
    // carry.
    for (const std::string& reason : {""s, "bye"s, "\xE2\x82\xAC\xF0\x9F\x98\x80"s, std::string(123, 'r')}) {
      // A close frame ends the connection, so each case needs a new one.
      ASSERT_TRUE(Open());
      const std::string payload =
          std::string{static_cast<char>(status >> 8), static_cast<char>(status)} + reason;
      server->Send(Frame(payload, Op::Close));
      EXPECT_EQ(client.Recv(), payload) << status;
      EXPECT_EQ(client.OpCode, Op::Close);
      EXPECT_THAT(NextFrame(), Pair(Op::Close, ""));
    }
  }
  ASSERT_TRUE(Open());
  // A close frame may be empty, although one with a single byte is refused.
  server->Send(Frame("", Op::Close));
  EXPECT_EQ(client.Recv(), "");
  EXPECT_EQ(client.OpCode, Op::Close);
}

TEST_F(WebSocket, AMessageBeyondTheBoundIsRefusedByTheHeadThatAnnouncesIt) {
  const std::string big(1000, 'x');
  std::string emptyFragments;
  // These fragments add no payload at all: the message they extend holds one byte, yet it must be
  // refused under a bound of 1000.
  for (int count = 0; count < 1200; ++count) emptyFragments += Frame("", Op::Continuation, false);
  // The third length is 8 GiB + 1, one byte over its bound. In the fourth case 600 + 400 just fit,
  // and the head announcing one more byte makes 1001.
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
    // The payloads that the oversized heads announce are never sent, so a client that waited for
    // them would run into the timeout.
    server->Send(Frame(big, Op::Binary) + bytes);
    EXPECT_EQ(client.Recv(), big);  // The bound itself is allowed.
    EXPECT_TRUE(client.Recv().isNil());
    EXPECT_FALSE(client.OpCode);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.Socket->ErrorCode, WSAEMSGSIZE);
    EXPECT_THAT(client.ErrorMessage(), HasSubstr("MaxMessageSize"));
    // Status 1009, which stands for a message that is too big.
    EXPECT_THAT(NextFrame(), Pair(Op::Close, "\x03\xF1"));
    EXPECT_EQ(server->ReadToEnd(), "");
  }
}

}  // namespace
}  // namespace quorvel::test
