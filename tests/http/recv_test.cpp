/*
 * These tests feed raw bytes into one end of a connection and let a request or response read them
 * from the other with Recv. They cover the ways a body can end, by length, chunks, closing
 * boundary or closed connection, and where it can go: memory, a file or an upload payload. Bytes
 * read beyond the end of a message stay in a buffer that the next Recv on the same socket uses up
 * first. The failure tests check the reported error and that no partial file is left behind.
 */
#include <gmock/gmock.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/foundation/hex.hpp"
#include "quorvel/foundation/stream.hpp"
#include "quorvel/http/request.hpp"
#include "quorvel/http/response.hpp"
#include "quorvel/payload/payload.hpp"
#include "quorvel/platform/socket_errors.hpp"

#include "link.hpp"
#include "support/files.hpp"
#include "support/host.hpp"
#include "support/sockets.hpp"

namespace quorvel {
namespace {

using testing::IsEmpty;
using testing::StartsWith;

// The head comes without its last line break, which is added here. For the body "one" the line
// reads Content-Length: 3.
std::string WithLength(const std::string& head, const std::string& body) {
  return head + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The closing boundary is left out of these pieces, so that a test can combine parts freely or
// omit the end.
const std::string uploadHead = "POST / HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=B";
const std::string fieldPart = "--B\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue\r\n";
const std::string filePart =
    "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.bin\"\r\n"
    "Content-Type: application/octet-stream\r\n\r\n" +
    std::string(2000, 'f') + "\r\n";

class Recv : public testing::Test, public test::Link {
 protected:
  qvHTTPRequest request{socket};
  qvHTTPResponse response{socket};
  test::TempDir dir;
  // Declared after dir, because members are initialized in order and this path is built from the
  // directory.
  const std::string file = dir / "body";
};

// Two whole requests and the start of a third are sent at once, and a single read must serve the
// first two.
TEST_F(Recv, TakesPipelinedRequestsFromOneRead) {
  const std::string wire = WithLength("POST /1 HTTP/1.1\r\nHost: h", "one") +
                           "GET /2?a=b HTTP/1.1\r\nHost: h\r\n\r\n" +
                           "PUT /3 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nth";
  peer.Send(wire);
  ASSERT_TRUE(request.Recv());
  EXPECT_EQ(request.Content.Text(), "one");
  // The bytes are counted for the message whose read brought them in, not for the one they belong
  // to. The second request therefore reports 0.
  EXPECT_EQ(request.BytesReceived, wire.size());
  EXPECT_THAT(request.RecvBuffer(), StartsWith("GET /2"));

  ASSERT_TRUE(request.Reset(socket).Recv());
  EXPECT_EQ(request.GetVar("a"), "b");
  EXPECT_TRUE(request.Content.isEmpty());
  EXPECT_EQ(request.BytesReceived, 0);
  EXPECT_NE(request.Timer, 0);
  EXPECT_EQ(socket->reads, 1);

  // The third request continues from the buffered "th". Once it is decoded, its transfer coding is
  // replaced by the length of the joined body, 5.
  peer.Send("ree\r\n0\r\n\r\nrest");
  ASSERT_TRUE(request.Recv());
  EXPECT_EQ(request.Content.Text(), "three");
  EXPECT_EQ(request.Header, (VariableList{{"Host", "h"}, {"Content-Length", "5"}}));
  EXPECT_EQ(request.RecvBuffer(), "rest");
  // Buffered bytes belong to their connection. Reset keeps them for the same socket, as above, and
  // drops them for a new one.
  EXPECT_EQ(request.Reset(QVSOCKET().New()).RecvBuffer(), "");
}

TEST_F(Recv, TakesLargeBodiesIntoMemoryAndFiles) {
  const std::string body = test::Noise(3'000'001);
  // The sender needs its own thread, because bodies of this size can fill the socket buffers and
  // block it until the test reads.
  const std::jthread sender([&] {
    for (int i = 0; i < 2; ++i) {
      peer.Send(WithLength("HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed", body));
      peer.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: multipart/mixed\r\n\r\n" +
                QVDEC2HEX(std::ssize(body)) + "\r\n" + body + "\r\n0\r\n\r\n");
    }
    peer.Send("HTTP/1.0 200 OK\r\n\r\n" + body);
    peer.Close();
  });
  // The order matches the sender: length then chunks into memory, the same two into a file, and
  // last a body that ends with the connection.
  for (const bool toFile : {false, false, true, true, false}) {
    EXPECT_TRUE(toFile ? response.Recv(file) : response.Recv());
    // Compared inside EXPECT_TRUE so that a failure does not print two bodies of 3 MB.
    EXPECT_TRUE(response.GetContentAsString() == body);
    const auto stream = response.Content.As<qvStream>();
    // A body received into a file is presented as a stream that is already closed and carries the
    // media type.
    EXPECT_EQ(stream && stream->MimeType == "multipart/mixed" && stream->Handle() == -1, toFile);
  }
  EXPECT_TRUE(response.EndsConnection());
}

// A 101 has no body, so what follows belongs to the next protocol and must be handed over
// untouched. The target file is created all the same.
TEST_F(Recv, LeavesAnEmptyFileForNoBodyAndHandsOverWhatFollows) {
  peer.Send("HTTP/1.1 101 Switching Protocols\r\n\r\nframe");
  ASSERT_TRUE(response.Recv(file));
  EXPECT_TRUE(response.Content.isEmpty());
  EXPECT_EQ(test::ReadFile(file), "");
  EXPECT_EQ(response.TakeRecvBuffer(), "frame");
  EXPECT_EQ(response.RecvBuffer(), "");
}

TEST_F(Recv, AnswersAnExpectationOnceBeforeTheBody) {
  socket->SetBlockingMode(false);
  // The client holds the body back until it has seen the 100, so Recv would stall if it waited for
  // the body first.
  std::jthread client([&] {
    peer.Send("PUT / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    EXPECT_THAT(peer.ReadUntil("\r\n\r\n"), StartsWith("HTTP/1.1 100 Continue\r\nDate: "));
    peer.Send("ok");
  });
  EXPECT_TRUE(request.Recv());
  // The client thread also reads from peer, so it has to finish before Sent looks for a second
  // answer there.
  client.join();
  EXPECT_EQ(request.Content.Text(), "ok");
  EXPECT_EQ(Sent(), "");
}

TEST_F(Recv, ReturnsAContinueResponseThatCameAlone) {
  peer.Send("HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(response.Recv());
  EXPECT_EQ(response.StatusCode, 100);
}

TEST_F(Recv, ReadsAnUploadIntoAPayload) {
  peer.Send(WithLength(uploadHead, fieldPart + filePart + "--B--\r\n"));
  ASSERT_TRUE(request.Recv());
  const auto payload = request.Content.As<qvPayload>();
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->GetVar("field"), "value");
  EXPECT_EQ(payload->GetVar("f").AsObject<qvStream>()->AsString(), std::string(2000, 'f'));
  // The uploaded file outlives the request until it is erased. Left in place, it would upset the
  // tests that expect no temporary files.
  payload->Erase();
}

// On a serving socket a refusal goes out as an answer, and Recv returns false instead of throwing.
TEST(RecvOnAServer, AnswersWhatItRefusesAndKeepsNoFile) {
  const std::string upload = WithLength(uploadHead, filePart + filePart + "--B--\r\n");
  struct Case {
    std::string wire;
    std::vector<std::string> answers;
    int errorCode = 0;
  };
  // The first case must not get a 100, as its request line is bad. The second has the right length
  // but no closing boundary. The third breaks off 20 bytes early and gets no answer. The last two
  // go over the limits: 201 bytes of head against 200, and three parts of over 2000 bytes against
  // 5000, where two still fit.
  for (const Case& each : std::vector<Case>{
           {"GET /\r\nExpect: 100-continue\r\n\r\n", {"400 Malformed HTTP message"}},
           {WithLength(uploadHead, filePart + filePart), {"400 Malformed HTTP message"}},
           {upload.substr(0, upload.size() - 20), {}},
           {std::string(201, 'x'), {"413 HTTP header size limit exceeded"}, TransferError::QuotaExceeded},
           {WithLength(uploadHead, filePart + filePart + filePart),
            {"413 Upload size limit exceeded!"},
            TransferError::QuotaExceeded},
       }) {
    test::Link link;
    link.socket->serves = true;
    link.peer.Send(each.wire);
    // Ending the stream lets the shortened upload fail at once instead of waiting for more.
    link.peer.FinishSending();
    qvHTTPRequest request(link.socket);
    request.MaxHeaderBytes = 200;
    request.MaxMessageBytes = 5000;
    EXPECT_FALSE(request.Recv());
    EXPECT_TRUE(request.EndsConnection());
    EXPECT_EQ(link.socket->answers, each.answers);
    EXPECT_EQ(link.socket->ErrorCode, each.errorCode);
    EXPECT_THAT(link.socket->writes, IsEmpty());
    EXPECT_THAT(test::TempFiles(), IsEmpty());
  }
}

// The socket does not serve here, so the same excess raises an error instead of an answer. It
// happens before the head is complete, and so before the file is created.
TEST_F(Recv, RaisesAnErrorForAnOversizedHeadOnAClient) {
  peer.Send("HTTP/1.1 200 OK\r\nX: " + std::string(defaultMaxHeaderBytes, 'x'));
  try {
    response.Recv(file);
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& thrown) {
    EXPECT_EQ(thrown.error().subCode, TransferError::QuotaExceeded);
    EXPECT_EQ(thrown.error().operation, "Recv");
  }
  EXPECT_TRUE(socket->Terminated);
  EXPECT_FALSE(FExists(file));
}

// The recorder takes the error, so Recv returns false. The target is opened before the first read,
// which leaves the socket untouched.
TEST_F(Recv, RaisesAnErrorForAFileThatCannotBeCreated) {
  const test::ErrorRecorder recorder;
  EXPECT_FALSE(response.Recv(dir / "missing/body"));
  ASSERT_EQ(recorder.errors.size(), 1);
  EXPECT_EQ(recorder.errors[0].subCode, ENOENT);
  EXPECT_EQ(socket->reads, 0);
}

// The size limit stands in for a full disk: writing fails after 1000 of the 2000 bytes, and the
// partial file is removed.
TEST_F(Recv, FailsOnAFullDisk) {
  const test::FileSizeLimit limit(1000);
  peer.Send(WithLength("HTTP/1.1 200 OK", std::string(2000, 'x')));
  EXPECT_FALSE(response.Recv(file));
  EXPECT_FALSE(FExists(file));
}

// Writing to /dev/full fails for lack of space. The clean-up after it must spare a target that is
// not a regular file.
TEST_F(Recv, AnswersAnUnwritableTargetAndErasesNoDevice) {
  std::filesystem::create_symlink("/dev/full", file);
  socket->serves = true;
  peer.Send(WithLength("PUT / HTTP/1.1\r\nHost: h", "abc"));
  EXPECT_FALSE(request.Recv(file));
  EXPECT_THAT(socket->answers, testing::ElementsAre(StartsWith("500 ")));
  EXPECT_TRUE(std::filesystem::is_symlink(file));
}

TEST_F(Recv, ErasesAnUploadWhenTheErrorBlockThrows) {
  const auto before = test::TempFiles();
  const test::FileSizeLimit limit(3000);
  // No boundary follows the second part, so its file grows to 2000 + 2 + 2000 bytes and passes the
  // limit of 3000. The first file is complete by then, and both must go although an exception
  // leaves Recv.
  peer.Send(WithLength(uploadHead, filePart + filePart + std::string(2000, 'g') + "\r\n--B--\r\n"));
  EXPECT_THROW(request.Recv(), RuntimeError);
  EXPECT_EQ(test::TempFiles(), before);
}

// Without a length, the body lasts until the connection closes. Silence is no close, so the four
// bytes must not pass for a whole body.
TEST_F(Recv, DoesNotTakeATimeOutForTheEndOfABody) {
  socket->RecvTimeout(20);
  peer.Send("HTTP/1.0 200 OK\r\n\r\nsome");
  EXPECT_FALSE(response.Recv(file));
  EXPECT_EQ(socket->ErrorCode, WSAETIMEDOUT);
  EXPECT_FALSE(FExists(file));
}

TEST_F(Recv, KeepsToTheTimeOutWithoutBlocking) {
  socket->RecvTimeout(20);
  socket->SetBlockingMode(false);
  EXPECT_FALSE(response.Recv());
  EXPECT_EQ(socket->ErrorCode, WSAETIMEDOUT);
  const std::string multipart = WithLength(uploadHead, fieldPart + "--B--\r\n");
  // Each text stops inside its body: 4 of 9 bytes by length, 4 of 9 in a chunk, and a closing
  // boundary of which just the two dashes have come.
  for (const std::string& cut :
       {std::string("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 9\r\n\r\nsome"),
        std::string("PUT / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nsome"),
        multipart.substr(0, multipart.size() - 5)}) {
    peer.Send(cut);
    EXPECT_FALSE(request.Recv()) << cut;
    EXPECT_EQ(socket->ErrorCode, WSAETIMEDOUT);
  }

  const test::Certificates certificates;
  const test::SocketPair pair(&certificates);
  pair.client->RecvTimeout(20);
  pair.client->SetBlockingMode(false);
  qvHTTPResponse secure(pair.client);
  EXPECT_FALSE(secure.Recv());
  EXPECT_EQ(pair.client->ErrorCode, WSAETIMEDOUT);
}

// A reset is an error, unlike an orderly close, so it doesn't complete a body without a length.
TEST_F(Recv, DoesNotTakeAResetForTheEndOfABody) {
  peer.Send("HTTP/1.0 200 OK\r\n\r\nsome");
  peer.Reset();
  EXPECT_FALSE(response.Recv());
}

TEST_F(Recv, FailsOnceTheSocketHasGone) {
  // The messages do not keep their socket alive. Once its owner lets go, they fail without
  // throwing.
  socket = nullptr;
  EXPECT_FALSE(request.Recv());
  EXPECT_EQ(response.Send(), -1);
  EXPECT_EQ(response.SendChunk("a"), -1);
}

}  // namespace
}  // namespace quorvel
