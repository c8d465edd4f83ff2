/*
 * Runs the library's WebSocket client against a Python server, over plain and TLS connections.
 * Each case gets a server process of its own, whose first line of output completes the address to
 * connect to. The text a client sends picks the server's behaviour: a few words trigger fragments,
 * floods, broken frames or a close, and other messages are echoed. The last case runs the example
 * program against the same server.
 */
#include <gmock/gmock.h>

#include "quorvel/client/websocket.hpp"
#include "quorvel/platform/socket_errors.hpp"

#include "support/certificates.hpp"
#include "support/process.hpp"

// The WebSocket client against Python's websockets.

namespace quorvel::test {
namespace {

using namespace testing;
using Op = WebSocketOpCode;

// "announce" and "cut" write raw bytes past the library, which would not send such frames. The
// first starts a 10-byte fragment and then a final one with a 64-bit length; the second promises
// 10 bytes, sends 4 and hangs up.
constexpr const char* echoServer = R"(
import asyncio, ssl, sys, websockets

async def fragments(socket):
    yield "one "
    await (await socket.ping(b"between"))
    yield "two "
    await socket.recv()
    yield "three"

async def flood():
    for _ in range(64):
        yield b"x" * 262144
        await asyncio.sleep(0)  # Lets the loop see that the client has gone.

async def serve(socket):
    announced = False
    try:
        async for message in socket:
            if message == "fragments":
                await socket.send(fragments(socket))
            elif message == "flood":
                await socket.send(flood())
            elif message == "announce":
                # A fragment, and the head of another that would bring the message to 1 GiB.
                announced = True
                socket.transport.write(b"\x02\x0a" + b"x" * 10 + b"\x80\x7f" + (1 << 30).to_bytes(8, "big"))
            elif message == "cut":
                socket.transport.write(b"\x81\x0ahalf")
                socket.transport.close()
            elif message == "close":
                await socket.close(1000, "bye")
            else:
                await socket.send(message)
    finally:
        if announced:
            print(socket.close_code, flush=True)

async def main():
    tls = None
    if sys.argv[1] == "wss":
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(*sys.argv[2:])
    async with websockets.serve(serve, "127.0.0.1", 0, ssl=tls, subprotocols=["chat"], max_size=None,
                                ping_interval=None) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()

asyncio.run(main())
)";

// The order of members matters: the server needs the certificate files, and the address needs the
// port that the server prints.
struct WebSocketClient : TestWithParam<std::string> {
  Certificates certificates;
  ScopedEnv trust = certificates.TrustAsSystem();
  Process server{
      {python, "-c", echoServer, GetParam(), certificates.server.certificate, certificates.server.key},
      Process::Errors::Discard};
  std::string url = GetParam() + "://127.0.0.1:" + server.ReadLine();
};

INSTANTIATE_TEST_SUITE_P(Python, WebSocketClient, Values("ws", "wss"),
                         [](const auto& scheme) { return scheme.param; });

TEST_P(WebSocketClient, EchoesMessagesOfEverySizeUntilTheServerCloses) {
  const auto client = QVWEBSOCKET().New(url);
  ASSERT_TRUE(client->isConnected()) << client->ErrorSource;
  // The sizes sit where the frame's length field changes: 125 is the last to fit in the short
  // form, 126 the first with 16 bits, 65536 the first with 64.
  for (const std::size_t size : {0, 125, 126, 65536, 16 << 20}) {
    const Value data = Noise(size);
    EXPECT_GT(client->Send(data, Op::Binary), 0);
    EXPECT_TRUE(client->Recv() == data) << size;
    EXPECT_EQ(client->OpCode, Op::Binary);
  }

  // The false leaves the message open. A ping may come between its fragments, and its pong arrives
  // before the echo of "in pieces".
  client->Send("in ", Op::Text, false);
  client->Send("there?", Op::Ping);
  EXPECT_EQ(client->Recv(), "there?");
  EXPECT_EQ(client->OpCode, Op::Pong);
  client->Send("pieces", Op::Continuation);
  EXPECT_EQ(client->Recv(), "in pieces");

  client->Send("close");
  // The payload is the code 1000, 0x03E8 with the high byte first, and the reason. The literal is
  // split because "b" would otherwise count as a hex digit of the escape.
  EXPECT_EQ(client->Recv(),
            "\x03\xE8"
            "bye");
  EXPECT_FALSE(client->isConnected());
}

TEST_P(WebSocketClient, AMessageSurvivesAPingAndATimeOut) {
  qvWebSocket client(url);
  client.Send("fragments");
  EXPECT_EQ(client.Recv(), "between");
  client.RecvTimeout(50);
  // The server now waits for a message before its last fragment, so this read times out. The
  // fragments already received must be kept for the read after "go on".
  EXPECT_EQ(client.Recv(), "");
  EXPECT_FALSE(client.OpCode);
  client.RecvTimeout(0);
  client.Send("go on");
  EXPECT_EQ(client.Recv(), "one two three");
}

TEST_P(WebSocketClient, RefusesAMessageBeyondItsBound) {
  qvWebSocket client;
  client.MaxMessageSize = 1 << 20;
  // "flood" passes the bound of 1 MiB with its fifth fragment of 256 KiB. "announce" never sends
  // the 1 GiB it declares, so the client must refuse it from the frame's head alone.
  for (const char* trial : {"flood", "announce"}) {
    ASSERT_TRUE(client.Open(url)) << client.ErrorSource;
    client.Send(trial);
    EXPECT_TRUE(client.Recv().isNil()) << trial;
    EXPECT_FALSE(client.OpCode);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.Socket->ErrorCode, WSAEMSGSIZE);
  }
  // Only the "announce" connection makes the server print its close code; 1009 means that a
  // message was too big.
  EXPECT_EQ(server.ReadLine(), "1009");
}

TEST_P(WebSocketClient, SaysThatTheServerCutAFrameShort) {
  qvWebSocket client(url);
  client.Send("hello");
  EXPECT_EQ(client.Recv(), "hello");
  client.Send("cut");
  EXPECT_TRUE(client.Recv().isNil());
  EXPECT_FALSE(client.OpCode);
  EXPECT_FALSE(client.isConnected());
  EXPECT_EQ(client.ErrorSource, "Server: invalid message");
  EXPECT_EQ(client.ErrorCode, 0);
  EXPECT_EQ(client.ErrorMessage(), "the server closed the connection in the middle of a message");
}

TEST_P(WebSocketClient, TheExamplePrintsTheReply) {
  const auto send = [&](const char* message) {
    return RunCommand({ProgramPath("ws_send"), url, message}, {}, Process::Errors::Discard);
  };
  EXPECT_THAT(send("hello"), FieldsAre(0, "hello\n"));
  EXPECT_THAT(send("close"), FieldsAre(1, ""));
  // The example keeps the default bound, 64 MiB, and its error output is merged in to compare the
  // message.
  EXPECT_THAT(
      RunCommand({ProgramPath("ws_send"), url, "announce"}, {}, Process::Errors::Merge),
      FieldsAre(1, "Server: invalid message: a message is larger than MaxMessageSize, 67108864 bytes\n"));
}

}  // namespace
}  // namespace quorvel::test
