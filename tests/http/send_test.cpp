/*
 * These tests send requests and responses through a linked socket and compare both the bytes that
 * arrive and the single writes that carried them. Plain content goes out with a length, while a
 * payload with a chunk size is streamed, in a form that depends on the HTTP version and on the
 * direction. Send returns what its last write gave, or -1 on failure, and BytesSent holds the
 * total for one message. A hook that runs on sending lets tests cancel or move the clock in the
 * middle of a transfer.
 */
#include <gmock/gmock.h>

#include <future>

#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/foundation/stream.hpp"
#include "quorvel/http/request.hpp"
#include "quorvel/http/response.hpp"
#include "quorvel/payload/payload.hpp"

#include "host/clock_control.hpp"
#include "http/chunked_reader.hpp"
#include "link.hpp"
#include "support/files.hpp"

namespace quorvel {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

std::string BodyOf(const std::string& wire) { return std::string(text::Cut(wire, "\r\n\r\n").after); }

/// Takes one chunked message off the front of `wire`, and returns its body.
std::string TakeChunkedBody(std::string_view& wire) {
  wire = text::Cut(wire, "\r\n\r\n").after;
  detail::ChunkedReader reader(100);
  std::string body;
  while (!wire.empty() && reader.progress() == detail::Progress::NeedsMore) body += reader.Read(wire);
  EXPECT_EQ(reader.progress(), detail::Progress::Complete);
  return body;
}

// A body with two forms: its own text, and a payload to be sent in place of that text.
class Document : public Body {
 public:
  std::string AsString() override { return "<document/>"; }
  std::string MediaType() const override { return "text/xml"; }
  std::shared_ptr<qvPayload> PayloadToSend() override { return attachments; }

  std::shared_ptr<qvPayload> attachments;
};

class Send : public testing::Test, public test::Link {
 protected:
  /// A file of exactly two chunks, and another part behind it.
  Send() {
    request.Command = "POST";
    payload->ChunkSize = 512;
    payload->Add(dir.Write("file", test::Noise(1024)), PartKind::File);
    payload->Add("last part");
    // Taken after the parts are in, as the reference for the bodies received. A test that changes
    // the payload has to take it again.
    whole = payload->AsString();
  }

  qvHTTPRequest request{socket};
  qvHTTPResponse response{socket};
  test::TempDir dir;
  std::shared_ptr<qvPayload> payload = QVPAYLOAD().New(PayloadFormat::Mixed);
  std::string whole;
};

TEST_F(Send, WritesOnceBelow64KiBAndOtherwiseTwice) {
  // Reading goes on in the background, or a large Send could block on full socket buffers.
  auto received = std::async([this] { return peer.ReadToEnd(); });
  response.Content = std::string(60000, 'x');
  // The head size holds for the three totals below, because their content lengths all have five
  // digits, as 60000 does.
  const std::size_t head = response.AsString().size() - 60000;
  for (const std::size_t total : {65535, 65536, 99999}) {
    response.Content = test::Noise(total - head);
    EXPECT_EQ(response.Send(), total);
    EXPECT_EQ(response.BytesSent, total);
  }
  // Closing ends the reader's wait; without it, get would not return.
  socket->Close();
  // A message of 65535 bytes goes out in one write. From 65536 on, head and body are written
  // apart, which saves joining them.
  EXPECT_THAT(socket->writes, ElementsAre(65535, head, 65536 - head, head, 99999 - head));
  EXPECT_TRUE(received.get().ends_with(response.Content.Text()));

  EXPECT_EQ(response.Send(), -1);
  EXPECT_EQ(response.BytesSent, -1);
}

TEST_F(Send, StreamsAPayloadTheSameEachTime) {
  request.Content = payload;
  request.ContentLength(1);
  // The last write is the closing chunk "0\r\n\r\n", 5 bytes long. The length set by hand is
  // dropped, as chunks take its place.
  EXPECT_EQ(request.Send(), 5);
  EXPECT_EQ(request.Send(), 5);
  EXPECT_EQ(request.ContentType(), payload->MimeType);
  EXPECT_EQ(request.TransferEncoding(), "chunked");
  EXPECT_EQ(request.ContentLength(), std::nullopt);

  const std::string sent = Sent();
  // BytesSent starts again with each Send, so two equal messages make twice its value.
  EXPECT_EQ(sent.size(), 2 * request.BytesSent);
  std::string_view wire = sent;
  EXPECT_EQ(TakeChunkedBody(wire), whole);
  EXPECT_EQ(TakeChunkedBody(wire), whole);
}

TEST_F(Send, SendsAttachmentsWholeWithoutAChunkSize) {
  const auto document = std::make_shared<Document>();
  document->attachments = payload;
  payload->ChunkSize = 0;
  whole = payload->AsString();
  request.Content = document;
  EXPECT_GT(request.Send(), 0);
  EXPECT_EQ(request.ContentType(), payload->MimeType);
  EXPECT_EQ(request.ContentLength(), whole.size());
  peer.ReadUntil("\r\n\r\n");
  EXPECT_EQ(peer.Read(whole.size()), whole);

  // A transfer coding asks for streaming even without a chunk size, and whatever its value was,
  // chunked is what gets written.
  request.TransferEncoding("anything");
  EXPECT_EQ(request.Send(), 5);
  EXPECT_THAT(Sent(), HasSubstr("Transfer-Encoding: chunked\r\n"));
}

// HTTP/1.0 knows no chunks, and a request can't mark its end by closing, since the answer has yet
// to come. So the payload is measured and sent with a length.
TEST_F(Send, GivesAnHTTP10RequestItsLengthAndKeepsTheConnection) {
  request.HTTPVersion = "1.0";
  request.TransferEncoding("chunked");
  request.Content = payload;
  EXPECT_GT(request.Send(), std::ssize(whole));
  EXPECT_EQ(request.ContentLength(), whole.size());
  EXPECT_EQ(request.TransferEncoding(), std::nullopt);
  EXPECT_NE(socket->Handle(), -1);
  EXPECT_EQ(BodyOf(Sent()), whole);
}

// A response may end with the connection, so here the payload is streamed without a length. A zero
// length would be wrong, although AnnounceEmptyBody is set.
TEST_F(Send, EndsAnHTTP10ResponseWithTheConnection) {
  response.HTTPVersion = "1.0";
  response.AnnounceEmptyBody = true;
  response.Content = payload;
  EXPECT_EQ(response.Send(), 0);
  const std::string sent = peer.ReadToEnd();
  EXPECT_THAT(sent, AllOf(Not(HasSubstr("Transfer-Encoding: chunked")), Not(HasSubstr("Content-Length: 0"))));
  EXPECT_EQ(BodyOf(sent), whole);
}

TEST_F(Send, FailsForAFileThatCannotBeRead) {
  request.Content = QVSTREAM().New(dir / "missing");
  EXPECT_EQ(request.Send(), -1);

  payload->Add(dir / "missing", PartKind::File);
  request.Content = payload;
  request.HTTPVersion = "1.0";
  EXPECT_EQ(request.Send(), -1);
  payload->ChunkSize = 0;
  EXPECT_EQ(request.Send(), -1);
  // In the three attempts above, the body or its length is needed before the head can be written,
  // so the failure comes before the first byte.
  EXPECT_TRUE(socket->writes.empty());

  payload->ChunkSize = 512;
  response.Content = payload;
  EXPECT_EQ(response.Send(), -1);
  // In a chunked response the head is already out when the missing file is reached. The last chunk
  // is held back, so that the client does not take the body for complete.
  EXPECT_THAT(peer.ReadToEnd(), Not(EndsWith("\r\n0\r\n\r\n")));
}

// An empty file reads as no bytes, which must not be confused with a failed read.
TEST_F(Send, TakesAnEmptyFileForNoFailureAndKeepsTheTypeIfTheStreamHasNone) {
  const auto stream = QVSTREAM().New(dir.Write("empty", ""));
  stream->MimeType.clear();
  request.Content = stream;
  request.ContentType("a/b");
  EXPECT_GT(request.Send(), 0);
  EXPECT_THAT(Sent(), HasSubstr("Content-Type: a/b\r\n"));
}

TEST_F(Send, EndsProperlyWhenCancelled) {
  socket->onSend = [this] {
    // Cancelling stops the payload, but the closing chunk still follows as the third write, so the
    // peer gets a well-formed message.
    if (socket->writes.size() == 2) request.Cancel();
  };
  request.Content = payload;
  EXPECT_EQ(request.Send(), 5);
  EXPECT_EQ(socket->writes.size(), 3);
  EXPECT_THAT(Sent(), EndsWith("\r\n0\r\n\r\n"));
}

TEST_F(Send, GivesUpBelowTheMinimumRate) {
  // Each write seems to take longer than the grace period. This does no harm until a minimum rate
  // is set below.
  socket->onSend = [] { AdvanceClock(RateCheck::gracePeriod + 1); };
  request.Content = payload;
  EXPECT_EQ(request.Send(), 5);

  socket->MinSendRate = 1;
  EXPECT_EQ(request.Send(), -1);
  EXPECT_EQ(request.BytesSent, -1);
  EXPECT_EQ(socket->ErrorCode, TransferError::SendTooSlow);
  // The clock is shared with the tests that follow, so it is put back.
  ResetClock();
}

TEST_F(Send, FramesTheChunksOfAnApplication) {
  // Ten bytes give the size A in hexadecimal. The line breaks in the extension become blanks, so
  // the count is 8 for the size line, 10 for the data and 2 for its end. An empty chunk closes the
  // body, and a later one is refused.
  EXPECT_EQ(response.SendChunk("0123456789", ";x=\r\n"), 20);
  EXPECT_EQ(response.SendChunk({}, ";y"), 7);
  EXPECT_EQ(response.BytesSent, 27);
  EXPECT_EQ(Sent(), "A;x=  \r\n0123456789\r\n0;y\r\n\r\n");
  EXPECT_EQ(response.SendChunk("a"), -1);
}

TEST_F(Send, GivesNoAnswerToHEADABody) {
  response.RequestMethod = "HEAD";
  // The two contents take different paths, a large text written apart from its head and a streamed
  // payload. RequestMethod is set once, as Reset leaves it alone.
  for (const MessageContent& content : {MessageContent(std::string(70000, 'x')), MessageContent(payload)}) {
    response.Reset().Content = content;
    const std::int64_t count = response.Send();
    EXPECT_EQ(response.SendChunk("abc"), 0);
    EXPECT_EQ(response.SendChunk(), 0);
    EXPECT_EQ(peer.ReadUntil("\r\n\r\n").size(), count);
  }
  EXPECT_EQ(Sent(), "");
}

}  // namespace
}  // namespace quorvel
