/*
 * Checks that payload bodies survive a trip between qvPayload and independent MIME and DIME
 * implementations. In one direction BodyOf serialises a text and a file, and a Python or Perl
 * script started through Output prints what it understood of them. In the other direction a script
 * or curl produces the body, Received parses it, and PartsOf lists the result for comparison. The
 * peers run as child processes, so the interpreters, their modules and curl must be installed.
 */
#include "support/payload.hpp"

#include <gmock/gmock.h>

#include <future>

#include "quorvel/host/text.hpp"

#include "support/peer.hpp"
#include "support/process.hpp"

namespace quorvel {
namespace {

using test::Parts;
using test::PartsOf;
using test::Received;

class PayloadPeers : public testing::Test {
 protected:
  /// A text, and a file of exactly three chunks.
  std::string BodyOf(qvPayload& payload) const {
    payload.ChunkSize = 50'000;
    payload.Add("hello", {}, "text/plain", PartType::MediaType, "greeting");
    payload.Add(path, PartKind::File, {}, PartType::MediaType, "upload");
    return payload.AsString();
  }

  // Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value.
  // When a peer fails, the failure is recorded and the caller still compares whatever was printed.
  static std::string Output(const test::Command& command, std::string_view input = {}) {
    const auto outcome = test::RunCommand(command, input);
    EXPECT_EQ(outcome.status, 0);
    return outcome.output;
  }

  const test::TempDir dir;
  const std::string content = test::Noise(150'000);
  // Needs dir and content, so it must stay declared after both: members are initialised in the
  // order of declaration.
  const std::string path = dir.Write("report.pdf", content);
};

TEST_F(PayloadPeers, PythonReadsEveryMultipartFormat) {
  // A part without a name in its Content-Disposition is labelled by its Content-ID, less the angle
  // brackets. A failed assert ends the script with a non-zero status, which Output reports.
  const std::string script = R"(
import email, email.policy, sys
message = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.HTTP)
assert not message.defects
for part in message.iter_parts():
    assert not part.defects
    name = part.get_param("name", header="content-disposition") or part["content-id"].strip("<>")
    label = f"{name} {part.get_content_type()} {part.get_filename()} "
    sys.stdout.buffer.write(label.encode() + part.get_payload(decode=True) + b"\n")
)";
  for (int format = PayloadFormat::Mixed; format <= PayloadFormat::XopSoap12; ++format) {
    qvPayload payload(format);
    const std::string message = "Content-Type: " + payload.MimeType + "\r\n\r\n" + BodyOf(payload);
    // From Related upwards the first part goes by StartID instead of its own name. Both this test
    // and the loop depend on the numeric order of the formats.
    const std::string firstId = format >= PayloadFormat::Related ? payload.StartID : "greeting";
    EXPECT_TRUE(Output({test::python, "-c", script}, message) ==
                firstId + " text/plain None hello\nupload application/pdf report.pdf " + content + "\n")
        << "format " << format;
  }
}

TEST_F(PayloadPeers, ReadsWhatPythonWrites) {
  // The root part is added last, and only the start parameter tells a reader that it comes first.
  // The preamble must be skipped.
  const std::string message = Output({test::python, "-c", R"(
import email.message, email.policy, sys
message = email.message.EmailMessage()
message.make_related()
message.set_param("start", "<root>")
message.preamble = "Not a part."
message.add_related(open(sys.argv[1], "rb").read(), "image", "png", cid="<image>")
message.add_related("line\n", filename="notes.txt", disposition="attachment")
message.add_related("<a/>", subtype="xml", cid="<root>")
sys.stdout.buffer.write(message.as_bytes(policy=email.policy.SMTP))
)",
                                      path});
  const auto [head, body, found] = text::Cut(message, "\r\n\r\n");
  // The head may be folded over several lines. Joining them keeps parameters on continuation
  // lines, such as the boundary, within reach of the parser.
  const auto received = Received(text::Replace(head, "\r\n", ""), body, 1000);
  EXPECT_EQ(received->ReadStatus(), PayloadStatus::Complete);
  // The root is expected first although it was written third. Python ends text parts with a line
  // end, and the SMTP policy makes that CRLF, hence "<a/>\r\n".
  EXPECT_EQ(PartsOf(*received),
            (Parts{{"root", "<a/>\r\n", PartKind::Text, "text/xml; charset=\"utf-8\""},
                   {"image", content, PartKind::Text, "image/png"},
                   {"notes.txt", "line\r\n", PartKind::File, "text/plain; charset=\"utf-8\""}}));
}

TEST_F(PayloadPeers, ReadsAFormThatCurlPosts) {
  std::promise<std::shared_ptr<qvPayload>> posted;
  const test::ScriptedServer server([&](test::RawConnection& client) {
    const std::string head = client.ReadUntil("\r\n\r\n");
    const auto header = [&](std::string_view name) {
      return text::Cut(text::Cut(head, name).after, "\r\n").before;
    };
    // The promise is fulfilled before the reply goes out, so the payload is ready by the time curl
    // exits successfully.
    posted.set_value(
        Received(header("Content-Type: "), client.Read(text::IntVal(header("Content-Length: "))), 1460));
    client.Send("HTTP/1.1 204 No Content\r\n\r\n");
  });
  // The empty "Expect:" stops curl from waiting for a 100 Continue that this server never sends.
  // The assertion must precede get(), which would block if curl never reached the handler.
  ASSERT_EQ(test::RunCommand({"curl", "-sS", "--noproxy", "*", "-H", "Expect:", "-F", "title=A report", "-F",
                              "empty=", "-F", "upload=@" + path, "-F", "inline=<" + path + ";type=a/b",
                              server.Url()})
                .status,
            0);
  const auto received = posted.get_future().get();
  EXPECT_EQ(received->ReadStatus(), PayloadStatus::Complete);
  // "upload=@" sends a file with its name, "inline=<" sends the same bytes as an ordinary field,
  // hence File and Text. The field "empty" yields no entry.
  EXPECT_EQ(PartsOf(*received), (Parts{{"title", "A report"},
                                       {"upload", content, PartKind::File, "application/pdf"},
                                       {"inline", content, PartKind::Text, "a/b"}}));
}

TEST_F(PayloadPeers, PerlReadsOurDime) {
  // The peer cannot print a record that has no data, such as the last chunk here.
  const std::string script = R"(
use DIME::Parser;
my $body = do { local $/; <STDIN> };
for my $part (DIME::Parser->new->parse_data(\$body)->payloads) {
  print join(" ", $part->id, $part->tnf, $part->type, "");
  $_->data and $_->print_content(\*STDOUT) for @{$part->{_RECORDS}};
  print "\n";
}
)";
  qvPayload payload;
  EXPECT_TRUE(Output({"perl", "-e", script}, BodyOf(payload)) ==
              "greeting 1 text/plain hello\nupload 1 application/pdf " + content + "\n");
}

TEST_F(PayloadPeers, ReadsTheDimeThatPerlWrites) {
  // Chunks of 7001 bytes are not a multiple of four, so each full one is followed by 3 bytes of
  // DIME padding that must not reach the content: 150,000 bytes make 21 full chunks and a last one
  // of 2979.
  const std::string script = R"(
use DIME::Message;
use DIME::Payload;
my $message = DIME::Message->new;
for (["envelope", Data => "<a/>!", URIType => "urn:example"],
     ["upload", Path => $ARGV[0], MIMEType => "application/pdf", Chunked => 7001, Dynamic => 1]) {
  my ($id, @content) = @$_;
  my $part = DIME::Payload->new;
  $part->id($id);
  $part->attach(@content);
  $message->add_payload($part);
}
print ${$message->print_data};
)";
  const auto received = Received("application/dime", Output({"perl", "-e", script, path}), 1000);
  EXPECT_EQ(received->ReadStatus(), PayloadStatus::Complete);
  EXPECT_EQ(PartsOf(*received), (Parts{{"envelope", "<a/>!", PartKind::Text, "urn:example"},
                                       {"upload", content, PartKind::File, "application/pdf"}}));
}

}  // namespace
}  // namespace quorvel
