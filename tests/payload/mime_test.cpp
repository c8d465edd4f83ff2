/*
 * Checks how multipart bodies are written and read, for mixed, related and form-data types. Writer
 * tests compare exact text or the pieces a chunk size produces; reader tests mostly go through
 * ExpectParts, which repeats a body in every slice size. Some tests send received parts out again
 * by copying the part list into a second payload. Parts of kind File hold their content in files,
 * so such an echo must be written before Erase is called on the payload that received them.
 */
#include <gmock/gmock.h>

#include <random>

#include "quorvel/foundation/stream.hpp"
#include "quorvel/host/text.hpp"

#include "support/payload.hpp"

namespace quorvel {
namespace {

using namespace std::string_literals;
using test::Parts;
using test::PartsOf;
using test::Received;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using text::Concat;

constexpr std::string_view mixed = "multipart/mixed; boundary=B";
constexpr std::string_view formData = "multipart/form-data; boundary=B";

/// Expects a complete body with these parts, in slices of every size.
void ExpectParts(std::string_view contentType, std::string_view body, const Parts& expected) {
  // Trying every size splits each delimiter, header line and encoded group at every possible
  // place, so the reader can't rely on seeing any of them whole.
  for (std::size_t slice = 1; slice <= body.size(); ++slice) {
    const auto received = Received(contentType, body, slice);
    ASSERT_EQ(PartsOf(*received), expected) << "slices of " << slice << " of\n" << body;
    ASSERT_EQ(received->ReadStatus(), PayloadStatus::Complete) << "slices of " << slice << " of\n" << body;
    // Each round receives its file parts anew, so they are erased before the next one.
    received->Erase();
  }
}

TEST(MimeWriter, WritesAForm) {
  const test::TempDir dir;
  qvPayload payload(formData);
  payload.SetVar("field", "value");
  payload.Add(dir.Write("a.pdf", "%PDF"), PartKind::File, {}, PartType::MediaType, "upload");
  EXPECT_EQ(payload.AsString(),
            "--B\r\ncontent-disposition: form-data; name=\"field\"\r\n"
            "content-type: application/octet-stream\r\n\r\nvalue"
            "\r\n--B\r\ncontent-type: application/pdf\r\n"
            "content-disposition: form-data; name=\"upload\"; filename=\"a.pdf\"\r\n\r\n%PDF"
            "\r\n--B--\r\n");
}

TEST(MimeWriter, WritesALargeFileInPiecesAndLetsOptionsReplaceItsOwnLines) {
  const test::TempDir dir;
  qvPayload payload("multipart/related; boundary=B; start=\"<root>\"");
  // The pieces follow from this size: "abcdef" gives "abc", "def" and an empty piece, because 6 is
  // a multiple of 3, while "ghij" gives "ghi" and "j". Delimiter and header go out with the first
  // piece of a part.
  payload.ChunkSize = 3;
  // As the first part it is the root, so the start parameter's "<root>" takes the place of this
  // id.
  payload.Add(dir.Write("a.pdf", "abcdef"), PartKind::File, {}, PartType::MediaType, "replaced");
  // The type already has a name parameter, in capitals, so none is added. The option lines
  // likewise replace the writer's own lines of the same name, whatever their case.
  payload.Add(dir.Write("b", "ghij"), PartKind::File, "a/b; NAME=x", PartType::MediaType, "b",
              "Content-Transfer-Encoding: 7bit\r\nContent-Disposition: inline");
  EXPECT_THAT(test::PiecesOf(payload),
              ElementsAre("--B\r\ncontent-id: <root>\r\ncontent-type: application/pdf; name=\"a.pdf\"\r\n"
                          "content-transfer-encoding: binary\r\n"
                          "content-disposition: attachment; filename=\"a.pdf\"; size=6\r\n\r\nabc",
                          "def", "",
                          "\r\n--B\r\ncontent-id: <b>\r\ncontent-type: a/b; NAME=x\r\n"
                          "Content-Transfer-Encoding: 7bit\r\nContent-Disposition: inline\r\n\r\nghi",
                          "j\r\n--B--\r\n"));
}

TEST(MimeWriter, SendsAReceivedFileWithTheNameThatItsSenderGaveOrNone) {
  const std::string body =
      "--B\r\ncontent-type: text/plain\r\ncontent-disposition: attachment; filename=\"report.txt\"\r\n\r\n1"
      "\r\n--B\r\ncontent-type: text/plain\r\ncontent-disposition: attachment\r\n\r\n2\r\n--B--\r\n";
  const auto received = Received(mixed, body);
  const test::TempDir dir;
  // A DIME record has no field for a file name, so this part arrives without one. The chunk size
  // of 2 cuts the three bytes into chunks, which makes the receiver keep them in a file.
  qvPayload dime;
  dime.ChunkSize = 2;
  dime.Add(dir.Write("local-name", "345"), PartKind::File, {}, {}, "3");
  const auto receivedDime = Received(dime.MimeType, dime.AsString());
  ASSERT_EQ(received->List.size() + receivedDime->List.size(), 3);

  qvPayload echo(mixed);
  echo.ChunkSize = 2;
  echo.List = received->List;
  echo.List.push_back(receivedDime->List.front());
  const std::string sent = echo.AsString();
  EXPECT_THAT(sent, HasSubstr("content-type: text/plain; name=\"report.txt\"\r\n"));
  EXPECT_THAT(sent, HasSubstr("content-type: text/plain\r\n"));
  EXPECT_THAT(sent,
              HasSubstr("content-type: application/octet-stream\r\ncontent-transfer-encoding: binary\r\n"
                        "content-disposition: attachment; size=3\r\n"));
  // The value of a received file part leads to a local file. That file's name must not appear in
  // what is sent; only the sender's name may, if there was one.
  for (const PayloadPart& part : echo.List)
    EXPECT_THAT(sent, Not(HasSubstr(qvStream(part.value.AsText()).GetName())));
  received->Erase();
  receivedDime->Erase();
}

TEST(MimeWriter, AnEchoedFormPartHasOneDisposition) {
  const std::string body =
      "--B\r\ncontent-disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
      "--B\r\ncontent-disposition: form-data; name=\"f\"; filename=\"r.txt\"\r\n\r\n2\r\n"
      "--B\r\ncontent-disposition: attachment; name=\"g\"\r\n\r\n3\r\n--B--\r\n";
  const auto received = Received(formData, body);
  ASSERT_EQ(received->List.size(), 3);
  qvPayload echo(formData);
  echo.List = received->List;
  const std::string sent = echo.AsString();
  received->Erase();

  const auto parts = text::Split(sent, "--B");
  // Five pieces: the empty text before the first delimiter, the three parts, and the "--" of the
  // closing delimiter.
  ASSERT_EQ(parts.size(), 5) << sent;
  for (std::size_t at = 1; at <= 3; ++at) {
    // Lower case makes the writer's own line and one taken from the options count as the same
    // header.
    const std::string part = text::Lower(parts[at]);
    // Equal first and last positions rule out a second line, but they are also equal when there is
    // none, hence the next check.
    EXPECT_EQ(part.find("content-disposition"), part.rfind("content-disposition")) << part;
    EXPECT_NE(part.find("content-disposition"), std::string::npos) << part;
  }
  EXPECT_THAT(std::string(parts[2]), HasSubstr("filename=\"r.txt\""));
}

TEST(MimeWriter, NoTextBreaksOutOfItsPlaceInTheHeader) {
  const test::TempDir dir;
  qvPayload payload(formData);
  // Each argument tries to start a new line or close its quotes. Line ends and the null become
  // spaces and quotes are escaped. In the options, the blank line is dropped because it would end
  // the header early, and the lone CR becomes a space.
  payload.Add(dir.Write("a\"\n.txt", "x"), PartKind::File, "a/b\r\nx: y", PartType::MediaType, "i\"\r\n\0d"s,
              "one: 1\r\n\r\ntwo: 2\r2\n");
  EXPECT_EQ(payload.AsString(),
            "--B\r\ncontent-type: a/b  x: y\r\n"
            "content-disposition: form-data; name=\"i\\\"   d\"; filename=\"a\\\" .txt\"\r\n"
            "one: 1\r\ntwo: 2 2\r\n\r\nx\r\n--B--\r\n");
  // In the mixed format the id moves to content-id, where the quote is written as %22 and not with
  // a backslash.
  payload.GetFormat(mixed);
  EXPECT_THAT(payload.AsString(), HasSubstr("content-id: <i%22   d>\r\n"));
}

TEST(MimeReader, FindsTheFirstAndTheClosingDelimiter) {
  const std::string part = "\r\ncontent-id: a\r\n\r\nx\r\n--B";
  // The first delimiter need not start a line: in "---B" it is found after the extra hyphen. In
  // that body the message ends at "--B-- ", and the part repeated behind it is ignored.
  for (const std::string& body : {"--B" + part + "--", "--B \t" + part + "--\r\n",
                                  "preamble\r\n---B" + part + "-- \r\n--B" + part + "--\r\n"}) {
    ExpectParts(mixed, body, {{"a", "x"}});
  }
  // The first part has no content: the line end that closes its header also belongs to the next
  // delimiter.
  ExpectParts(mixed, "--B\r\ncontent-id: empty\r\n\r\n--B" + part + "--\n", {{"empty", ""}, {"a", "x"}});
  ExpectParts(mixed, "--B--\r\n", {});
  // Other text directly after "--B--" means that the delimiter does not count as closing, so the
  // message never ends.
  EXPECT_EQ(Received(mixed, "--B" + part + "--x")->ReadStatus(), PayloadStatus::Incomplete);
}

TEST(MimeReader, ContentMadeOfNearDelimitersStaysWhole) {
  const std::string delimiter = "\r\n---a-a-b";
  // The fixed seed gives the same contents on every run.
  std::mt19937 random(1);
  for (int round = 0; round < 40; ++round) {
    // The content is joined from prefixes of 1 to 9 of the delimiter's 10 characters. None of them
    // reaches the final "b", so the full delimiter can't arise by chance, yet the reader must
    // often give up a partial match and resume at the right place.
    std::string content;
    while (content.size() < 100) content += delimiter.substr(0, 1 + random() % (delimiter.size() - 1));
    ExpectParts("multipart/mixed; boundary=-a-a-b",
                "----a-a---a-a-b\r\ncontent-id: a\r\n\r\n" + content + delimiter + "--\r\n",
                {{"a", content}});
  }
}

TEST(MimeReader, TakesIdKindAndContentFromTheHeader) {
  // All cases share the content "eA==", which is "x" in base64. It is decoded for a part in
  // memory, while an attachment keeps it as sent. The id comes from Content-ID, without brackets
  // and percent-decoded, or else from the name or file name. In a form the name wins over the file
  // name, and a semicolon inside quotes does not end a parameter.
  const struct {
    std::string_view contentType;
    std::string header;
    test::Part expected;
  } cases[] = {
      {mixed,
       "Content-ID: <a%40b>\r\nContent-Type: a/b; name=n",
       {"a@b", "eA==", PartKind::Text, "a/b; name=n"}},
      {mixed, "Content-Type: a/b;\r\n\tNAME=n", {"n", "eA==", PartKind::Text, "a/b; NAME=n"}},
      {mixed, "Content-ID: a\r\ncontent-id: b", {"a, b", "eA=="}},
      {mixed, "Content-Disposition: inline", {"", "eA=="}},
      {mixed, "Content-ID: a\r\nContent-Transfer-Encoding: BASE64", {"a", "x"}},
      {mixed,
       "Content-Disposition: ATTACHMENT\r\nContent-Transfer-Encoding: BASE64",
       {"", "eA==", PartKind::File}},
      {mixed, "Content-Disposition: inline; FileName=\"f g\"", {"f g", "eA==", PartKind::File}},
      {formData, R"(Content-Disposition: form-data; filename="f"; name="n")", {"n", "eA==", PartKind::File}},
      {formData,
       R"(Content-Disposition: form-data;filename="; name=x";name=n)",
       {"n", "eA==", PartKind::File}},
      {formData, R"(Content-Disposition: form-data; name="attachment")", {"attachment", "eA=="}},
  };
  for (const auto& [contentType, header, expected] : cases) {
    ExpectParts(contentType, "--B\r\n" + header + "\r\n\r\neA==\r\n--B--\r\n", {expected});
  }
}

// Quoted parameters are quoted strings: a backslash escapes the character after it, so a name that holds
// quotes, backslashes and semicolons reads whole, and goes out again as a quoted string that reads the same.
TEST(MimeReader, ReadsAndWritesQuotedParametersWithTheirEscapes) {
  const struct {
    std::string_view written;
    std::string_view value;
    std::string_view rewritten;
  } cases[] = {
      {R"("a.txt")", "a.txt", R"("a.txt")"},
      {R"("evil\"; x=\"y.txt")", R"(evil"; x="y.txt)", R"("evil\"; x=\"y.txt")"},
      {R"("a\\b\\")", R"(a\b\)", R"("a\\b\\")"},
      {R"("a; filename=b")", "a; filename=b", R"("a; filename=b")"},
      {R"("\a\ b")", "a b", R"("a b")"},
      {R"(a\b)", R"(a\b)", R"("a\\b")"},
      {R"("open; size=1)", "open; size=1", R"("open; size=1")"},
  };
  for (const auto& [written, value, rewritten] : cases) {
    SCOPED_TRACE(written);
    const std::string body =
        Concat("--B\r\nContent-Disposition: attachment; filename=", written, "\r\n\r\nx\r\n--B--\r\n");
    ExpectParts(mixed, body, {{std::string(value), "x", PartKind::File}});

    const auto received = Received(mixed, body);
    qvPayload echo(mixed);
    echo.List = received->List;
    const std::string type = Concat("application/octet-stream; name=", rewritten);
    // The echoed part gains a content type, because the writer adds one that carries the file
    // name.
    ExpectParts(mixed, echo.AsString(), {{std::string(value), "x", PartKind::File, type}});
    received->Erase();
  }

  // The boundary is a quoted string as well: unescaped it is a"b;c, and the delimiters must use
  // that form.
  ExpectParts(R"(multipart/form-data; boundary="a\"b;c")",
              "--a\"b;c\r\nContent-Disposition: form-data; name=\"q\\\"\"\r\n\r\nx\r\n--a\"b;c--\r\n",
              {{"q\"", "x"}});
  qvPayload form(formData);
  // The tab is kept, the control characters 0x01 and 0x7F become spaces, and the backslash and the
  // quote are each escaped.
  form.SetVar("t\tx\x01y\x7F\\\"", "1");
  EXPECT_THAT(form.AsString(), HasSubstr("name=\"t\tx y \\\\\\\"\"\r\n"));
}

TEST(MimeReader, KeepsHeaderLinesAsOptionsAndNamesAPartWithoutAHeader) {
  const std::string lines =
      "Content-Description: d\r\nContent-Transfer-Encoding: 8bit\r\nContent-Disposition: ";
  const auto received = Received(mixed, "--B\r\n" + lines + "attachment\r\n\r\nx\r\n--B\r\n" + lines +
                                            "inline\r\n\r\ny\r\n--B\r\n\r\nz\r\n--B--");
  ASSERT_EQ(received->List.size(), 3);
  // Names are lowered and put in a fixed order, so the description comes last although it was sent
  // first.
  EXPECT_EQ(received->List[0].options,
            "content-transfer-encoding: 8bit\r\ncontent-disposition: attachment\r\ncontent-description: d");
  // This part was decoded into memory, so its transfer encoding no longer applies and is left out.
  EXPECT_EQ(received->List[1].options, "content-disposition: inline\r\ncontent-description: d");
  // A part without a header still needs an id to be found by, so it gets a generated one.
  EXPECT_THAT(received->List[2].id, HasSubstr("@"));
}

TEST(MimeReader, ListsAnEmptyPartButNoEmptyField) {
  // Field "a" has no content and no file name, so it is not listed. Field "b" has a file name,
  // though an empty one, which makes it a file and keeps it in the list.
  ExpectParts(formData,
              "--B\r\nContent-Disposition: form-data; name=a\r\n\r\n\r\n"
              "--B\r\nContent-Disposition: form-data; name=b; filename=\"\"\r\n\r\n\r\n--B--\r\n",
              {{"b", "", PartKind::File}});
  // An attachment of no bytes is one that the root part may still refer to.
  ExpectParts("multipart/related; type=\"application/xop+xml\"; boundary=B",
              "--B\r\nContent-ID: <a>\r\nContent-Type: application/octet-stream\r\n\r\n\r\n"
              "--B\r\nContent-ID: <b>\r\nContent-Transfer-Encoding: base64\r\n\r\n\r\n--B--\r\n",
              {{"a", "", PartKind::Text, "application/octet-stream"}, {"b", ""}});
}

TEST(MimeReader, DecodesAQuotedPrintablePartInMemory) {
  // Escapes work with either letter case, and "=" before a line end joins the lines. Blanks before
  // a line end are dropped. "=4 " and "=x" are not valid escapes and stay as they are, while the
  // last "=" disappears like one at a line end.
  const std::string encoded = "caf=C3=A9 =3d=\r\n=E2=82=AC  \r\n=\r\nend=4 =x=";
  ExpectParts(
      mixed,
      "--B\r\nContent-ID: q\r\nContent-Transfer-Encoding: Quoted-Printable\r\n\r\n" + encoded + "\r\n--B--",
      {{"q", "caf\xC3\xA9 =\xE2\x82\xAC\r\nend=4 =x"}});
  // A file keeps its encoding, and says so in its options.
  const auto received = Received(
      mixed, "--B\r\nContent-Transfer-Encoding: quoted-printable\r\nContent-Disposition: attachment\r\n\r\n" +
                 encoded + "\r\n--B--");
  EXPECT_EQ(PartsOf(*received), (Parts{{"", encoded, PartKind::File}}));
  EXPECT_THAT(received->List.at(0).options, HasSubstr("content-transfer-encoding: quoted-printable"));
  received->Erase();
}

TEST(MimeReader, PutsTheRootPartFirst) {
  std::string body;
  // Two parts have the root's id. The first of them moves to the front, and the others keep their
  // order.
  for (const std::string part : {"<a>\r\n\r\n1", "<root>\r\n\r\n2", "<b>\r\n\r\n3", "<root>\r\n\r\n4"}) {
    body += "--B\r\nContent-ID: " + part + "\r\n";
  }
  ExpectParts("multipart/related; start=\"<root>\"; boundary=B", body + "--B--\r\n",
              {{"root", "2"}, {"a", "1"}, {"b", "3"}, {"root", "4"}});
}

TEST(MimeReader, APartHeaderIsBounded) {
  for (const std::size_t slice : {1, 1'000'000}) {
    const auto statusWith = [slice](std::size_t headerSize) {
      // The fixed text takes 9 bytes, 5 before the filler and 4 after it, so the header has
      // exactly headerSize bytes, counted from the line end after the delimiter through the blank
      // line.
      const std::string header = "\r\nx: " + std::string(headerSize - 9, 'y') + "\r\n\r\n";
      return Received(mixed, "--B" + header + "z\r\n--B--\r\n", slice)->ReadStatus();
    };
    EXPECT_EQ(statusWith(qvPayload::maxPartHeaderBytes), PayloadStatus::Complete);
    // The limit is inclusive: one byte more makes the body malformed, whether it comes in single
    // bytes or in large slices.
    EXPECT_EQ(statusWith(qvPayload::maxPartHeaderBytes + 1), PayloadStatus::Malformed);
  }
}

TEST(MimeReader, ABoundaryWithALineEndIsRefused) {
  const auto payload = Received("multipart/mixed; boundary=\"a\rb\"", "--a\rb--\r\n");
  EXPECT_EQ(payload->ReadStatus(), PayloadStatus::Malformed);
  // The refusal holds for writing too: even with a part added, the text stays empty.
  payload->Add("x");
  EXPECT_EQ(payload->AsString(), "");
}

}  // namespace
}  // namespace quorvel
