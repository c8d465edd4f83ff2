/*
 * Checks how a payload's parts are added, looked up, written as one body and read back. Data takes
 * one path: Add or SetVar fills List, AsString or repeated Serialize calls write the body, and
 * Received hands those bytes, with MimeType, to a reader whose parts are compared. Tests on the
 * fixture at the end of this path run once per format, with a small ChunkSize so that content
 * spans several pieces. Writing and reading report separately, through WriteFailed and ReadStatus,
 * and a payload is reset or cleared before a test starts its body over.
 */
#include "support/payload.hpp"

#include <gmock/gmock.h>

#include <filesystem>
#include <set>
#include <thread>

#include "quorvel/foundation/stream.hpp"

#include "support/host.hpp"

namespace quorvel {
namespace {

using test::Parts;
using test::PartsOf;
using test::Received;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;

// Its text depends on the id it is handed, so a body shows which id the payload passed while
// writing.
struct Note : Body {
  std::string AsString() override { return "note"; }
  std::string AsPart(std::string_view id) override { return "note for " + std::string(id); }
  std::string MediaType() const override { return "text/x-note"; }
};

// Add settles contradictory arguments instead of storing them as given. For instance "a.pdf" as a
// File with AbsoluteUri becomes application/pdf with PartType::MediaType, while the same string
// without a kind is Text with an empty media type.
TEST(Payload, AddMakesKindTypeAndMediaTypeAgree) {
  const Value note = std::make_shared<Note>();
  const struct {
    Value value;
    std::optional<int> kind;
    std::optional<std::string_view> mediaType;
    std::optional<int> typeT;
    std::tuple<int, std::string, int> expected;
  } cases[] = {
      {"text", {}, "text/plain", {}, {PartKind::Text, "", PartType::Unknown}},
      {"text", {}, "urn:x", PartType::AbsoluteUri, {PartKind::Text, "urn:x", PartType::AbsoluteUri}},
      {"a.pdf", {}, {}, PartType::MediaType, {PartKind::Text, "", PartType::Unknown}},
      {"a.pdf",
       PartKind::File,
       {},
       PartType::AbsoluteUri,
       {PartKind::File, "application/pdf", PartType::MediaType}},
      {7, {}, {}, PartType::MediaType, {PartKind::HostValue, "", PartType::HostValue}},
      {7, PartKind::File, {}, PartType::MediaType, {PartKind::File, "", PartType::Unknown}},
      {note, {}, {}, PartType::MediaType, {PartKind::Object, "text/x-note", PartType::MediaType}},
      {7, PartKind::HostValue, "a/b", PartType::MediaType, {PartKind::HostValue, "", PartType::HostValue}},
      {"text", {}, "a/b", PartType::None, {PartKind::None, "", PartType::None}},
      {true, {}, {}, {}, {PartKind::None, "", PartType::None}},
  };
  for (const auto& each : cases) {
    qvPayload payload;
    payload.Add(each.value, each.kind, each.mediaType, each.typeT);
    const PayloadPart& part = payload.List.at(0);
    EXPECT_EQ(std::tuple(part.kind, part.mediaType, part.typeT), each.expected);
    // A part that ends as PartKind::None, from true or from PartType::None, loses its value as
    // well, so the input must not show through.
    EXPECT_EQ(part.value, part.kind == PartKind::None ? "" : each.value);
  }
}

// Positions count from 1 and ids are compared with regard to case, so "A" finds nothing. When two
// parts share an id the first in the list wins, and position 0 or one past the end gives nil.
TEST(Payload, FindsPartsByPositionAndExactId) {
  qvPayload payload;
  payload.SetVar("a", "first");
  payload.SetVar("a", "second");
  payload.Add("front", {}, {}, {}, "b", {}, 1);
  // Position 9 lies past the three parts listed by now (front, first, second), so this one is
  // appended as number 4.
  payload.Add("x.txt", PartKind::File, "a/b", PartType::MediaType, "file", "x-y: z", 9);

  EXPECT_EQ(payload.GetPayload(1), "front");
  EXPECT_EQ(payload.GetPayload(3), "second");
  EXPECT_EQ(payload.Field("a"), "first");
  for (const Value& none : {payload.GetVar("A"), payload.GetVar(0), payload.GetVar(5)})
    EXPECT_TRUE(none.isNil());
  const auto stream = payload.GetPayload(4).AsObject<qvStream>();
  ASSERT_TRUE(stream);
  EXPECT_EQ(std::tie(stream->Name, stream->MimeType, stream->Options), std::tuple("x.txt", "a/b", "x-y: z"));
  // The first stream is still held here, so a new one cannot match it by reusing its address; each
  // lookup of a File part makes its own stream.
  EXPECT_NE(payload.GetPayload("file"), stream);
}

TEST(Payload, GeneratedIdsAreUniqueAcrossThreads) {
  qvPayload::ContentIdDomain("example.org");
  qvPayload payload;
  EXPECT_THAT(payload.Add("x"), MatchesRegex(R"([0-9]+\.[0-9]{5}\.[0-9]{2}@example\.org)"));
  std::vector<std::jthread> threads(4);
  for (auto& thread : threads) {
    thread = std::jthread([&] {
      for (int i = 0; i < 500; ++i) payload.Add("x");
    });
  }
  // Destroying a jthread joins it, so List is read after the last Add has finished.
  threads.clear();
  std::set<std::string> ids;
  for (const PayloadPart& part : payload.List) ids.insert(part.id);
  // Four threads add 500 parts each, and the one added before them makes 2001; a repeated id would
  // shrink the set.
  EXPECT_EQ(ids.size(), 2001);
}

TEST(Payload, EachFormatIsRecognisedFromItsOwnContentType) {
  qvPayload::ContentIdDomain("example.org");
  qvPayload payload;
  std::set<std::string> boundaries;
  // Counts through the enumerators, so the values from Mixed to XopSoap12 must stay contiguous.
  // The payload is reused, and each SetFormat call has to produce a fresh boundary.
  for (int format = PayloadFormat::Mixed; format <= PayloadFormat::XopSoap12; ++format) {
    payload.SetFormat(format, "action=go");
    EXPECT_THAT(payload.MimeBoundary, MatchesRegex(R"(----=_Part_[0-9]+_[0-9]+_[0-9]{7}\.[0-9]{12})"));
    EXPECT_TRUE(boundaries.insert(payload.MimeBoundary).second);
    // The header alone must be enough for a receiver to recover both format and boundary.
    const qvPayload other(payload.MimeType);
    EXPECT_EQ(std::tie(other.Format, other.MimeBoundary), std::tie(format, payload.MimeBoundary));
  }
  // The loop ended on XopSoap12, so this is that format's header; the extra parameters given to
  // SetFormat come last.
  EXPECT_EQ(payload.MimeType, "multipart/related; boundary=\"" + payload.MimeBoundary +
                                  R"("; start="<root@example.org>"; type="application/xop+xml"; )"
                                  R"(start-info="application/soap+xml"; action=go)");

  payload.Add("x");
  payload.Cancel();
  payload.Reset();
  // Reset without a format falls back to DIME, which has neither boundary nor start id, so the
  // three strings joined equal the media type alone.
  EXPECT_EQ(payload.MimeType + payload.MimeBoundary + payload.StartID, "application/dime");
  EXPECT_TRUE(payload.isEmpty() && !payload.isCancelled);

  // The type and parameter names match in any case, but the values keep theirs, and the start id
  // keeps its angle brackets.
  EXPECT_EQ(payload.GetFormat("Multipart/Related; Boundary=\"aB\"; START=\"<Id>\""), PayloadFormat::Related);
  EXPECT_EQ(payload.MimeBoundary + payload.StartID, "aB<Id>");
  // Another multipart subtype is read as Mixed, but without a boundary the parts cannot be told
  // apart, so even multipart/mixed gives None.
  EXPECT_EQ(payload.GetFormat("multipart/alternative; boundary=x"), PayloadFormat::Mixed);
  EXPECT_EQ(payload.GetFormat("multipart/mixed"), PayloadFormat::None);
  EXPECT_EQ(payload.GetFormat("text/xml"), PayloadFormat::None);
}

// Both values are paths of existing files, yet just the part of kind File refers to one; the other
// is text that happens to look like a path.
TEST(Payload, EraseDeletesTheFilesThatPartsNameAndNoOthers) {
  const test::TempDir dir;
  qvPayload payload;
  payload.Add(dir.Write("named", "x"), PartKind::File);
  payload.Add(dir.Write("text", "x"));
  payload.Erase();
  EXPECT_TRUE(payload.isEmpty());
  EXPECT_THAT(test::ListDir(dir.Path()), ElementsAre("text"));
}

// The local pointer is the root's sole owner, so resetting it ends the document while the payload
// still lists it. InsertRoot also puts the root ahead of the attachment added earlier, which is
// why position 1 finds it.
TEST(Payload, DoesNotOwnItsRootDocument) {
  auto document = std::make_shared<Note>();
  qvPayload payload(PayloadFormat::Related);
  payload.Add("attachment");
  EXPECT_FALSE(payload.isRoot(*document));
  payload.InsertRoot(document, "text/xml");
  EXPECT_TRUE(payload.isRoot(*document));
  EXPECT_EQ(payload.GetPayload(payload.StartID), document);
  EXPECT_EQ(Received(payload.MimeType, payload.AsString())->GetPayload(1), "note for " + payload.StartID);

  document.reset();
  EXPECT_TRUE(payload.GetPayload(1).isNil());
  // A vanished root is a write error, not an empty part: no body comes out and WriteFailed tells
  // why.
  EXPECT_EQ(payload.AsString(), "");
  EXPECT_TRUE(payload.WriteFailed());
}

class EveryFormat : public testing::TestWithParam<int> {
 protected:
  EveryFormat() { payload.ChunkSize = 100; }

  const test::TempDir dir;
  qvPayload payload{GetParam()};
};
// Range excludes its end, so the formats run from 0 to 5.
INSTANTIATE_TEST_SUITE_P(Payload, EveryFormat, testing::Range(0, 6));

// Reading the same body in slices of every length from 1 byte to all of it puts a cut at each
// place inside headers, delimiters and values.
TEST_P(EveryFormat, CarriesEveryKindOfPartHoweverTheBodyIsCut) {
  const Value array = Array{1, "two", Date(2020, 2, 29)};
  // The block returns its first argument, which is the part's id, so the expected values below are
  // "block" and "packed".
  const CodeBlock echo = [](std::span<const Value> arguments) { return arguments[0]; };
  const std::string content = test::Noise(200);
  payload.Add(std::make_shared<Note>(), {}, {}, PartType::MediaType, "note");
  payload.Add(dir.Write("a.bin", content), PartKind::File, "a/b; name=n", PartType::MediaType, "n");
  // Resembles the start of a delimiter and ends in a lone carriage return, so a reader must hold
  // bytes back and then give them out unchanged.
  payload.Add("\r\n--\r\n\r", {}, "text/plain", PartType::MediaType, "text");
  payload.Add(echo, {}, "text/plain", PartType::MediaType, "block");
  payload.Add(echo, {}, {}, PartType::HostValue, "packed");
  payload.Add(array, PartKind::HostValue, {}, {}, "array");
  payload.Add({}, PartKind::HostValue, {}, {}, "nil");
  const std::string body = payload.AsString();
  // AsString has used the body up, so Serialize has nothing left; WriteFailed separates that end
  // from a failure.
  EXPECT_FALSE(payload.Serialize());
  EXPECT_FALSE(payload.WriteFailed());

  // From Related on, the first part is the root and goes by StartID instead of the id given to
  // Add.
  const std::string rootId = GetParam() >= PayloadFormat::Related ? payload.StartID : "note";
  const Parts expected = {{rootId, "note for " + rootId, PartKind::Text, "text/x-note"},
                          {"n", content, PartKind::File, "a/b; name=n"},
                          {"text", "\r\n--\r\n\r", PartKind::Text, "text/plain"},
                          {"block", "block", PartKind::Text, "text/plain"},
                          {"packed", "packed", PartKind::HostValue},
                          {"array", array, PartKind::HostValue},
                          {"nil", {}, PartKind::HostValue}};
  for (std::size_t slice = 1; slice <= body.size(); ++slice) {
    const auto received = Received(payload.MimeType, body, slice);
    ASSERT_EQ(PartsOf(*received), expected) << slice;
    ASSERT_EQ(received->ReadStatus(), PayloadStatus::Complete) << slice;
    ASSERT_EQ(received->BytesWritten, std::ssize(body));
    // Each round leaves a temporary file for the File part, which would otherwise pile up and fail
    // the check after the loop.
    received->Erase();
  }
  EXPECT_THAT(test::TempFiles(), IsEmpty());
}

TEST_P(EveryFormat, ABodyThatEndsEarlyIsIncompleteAndLeavesOnlyListedFiles) {
  payload.Add(dir.Write("a", test::Noise(150)), PartKind::File);
  payload.Add(dir.Write("b", test::Noise(250)), PartKind::File);
  const std::string body = payload.AsString();
  // A multipart body is complete once its closing delimiter is in, so the last line break may be
  // missing; DIME needs its last byte.
  const std::size_t needed = body.size() - (GetParam() == PayloadFormat::Dime ? 0 : 2);
  for (std::size_t length = 0; length <= body.size(); ++length) {
    const auto received = Received(payload.MimeType, body.substr(0, length));
    ASSERT_EQ(received->ReadStatus(), length < needed ? PayloadStatus::Incomplete : PayloadStatus::Complete)
        << length;
    received->Close();
    // Both parts are files, so after Close each listed part accounts for one temporary file, and a
    // half-received one must be gone.
    ASSERT_EQ(test::TempFiles().size(), received->List.size()) << length;
    received->Erase();
    ASSERT_THAT(test::TempFiles(), IsEmpty());
  }
}

TEST_P(EveryFormat, WritesTheSameBodyTwiceAlsoFromAHandle) {
  const std::string content = test::Noise(250);
  File file = File::Open(dir.Write("a", content));
  // The handle stands at byte 7, yet the part must carry all 250 bytes, so writing cannot start
  // from the handle's own position.
  file.Seek(7);
  payload.Add(file.Handle());
  const std::string body = payload.AsString();
  payload.ClearState();
  // Writes one piece first, so the AsString below also shows that it starts the body over instead
  // of continuing.
  ASSERT_TRUE(payload.Serialize());
  EXPECT_EQ(payload.AsString(), body);
  EXPECT_EQ(PartsOf(*Received(payload.MimeType, body)).at(0).value, content);
  // The file still answers, so the payload has not closed a handle that belongs to the caller.
  EXPECT_EQ(file.Size(), 250);
}

TEST_P(EveryFormat, APartThatCannotBeWrittenFailsTheBody) {
  const test::ErrorRecorder recorder;
  const File writeOnly = File::Open(dir.Write("a", "x"), FileMode::Write);
  const CodeBlock givesNumber = [](std::span<const Value>) { return 1; };
  // The missing file sits one payload deeper, so the inner failure has to reach the outer body.
  const auto nested = QVPAYLOAD().New();
  nested->Add(dir / "missing", PartKind::File);
  const std::pair<Value, int> cases[] = {{dir / "missing", PartKind::File},
                                         {dir.Path(), PartKind::File},
                                         {static_cast<int>(writeOnly.Handle()), PartKind::File},
                                         {-1, PartKind::File},
                                         {1, PartKind::Text},
                                         {givesNumber, PartKind::Block},
                                         {givesNumber, PartKind::HostValue},
                                         {QVSTREAM().New(dir / "missing"), PartKind::Object},
                                         {nested, PartKind::Object}};
  for (const auto& [value, kind] : cases) {
    // Clears the parts and the failure of the previous case, while keeping the format under test.
    payload.Reset(GetParam());
    EXPECT_FALSE(payload.WriteFailed());
    payload.Add("before");
    payload.Add(value, kind);
    payload.Add("after");
    // One piece comes out before the failure stops the body; AsString, in contrast, returns no
    // partial text.
    EXPECT_EQ(test::PiecesOf(payload).size(), 1) << value;
    EXPECT_TRUE(payload.WriteFailed());
    EXPECT_FALSE(payload.Serialize());
    EXPECT_EQ(payload.AsString(), "");
  }
}

TEST_P(EveryFormat, AFileThatShrinksWhileItIsWrittenFailsTheBody) {
  payload.Add(dir.Write("a", test::Noise(350)), PartKind::File);
  ASSERT_TRUE(payload.Serialize());
  // With chunks of 100 bytes most of the 350 are still unread here. Cutting the file to 150 makes
  // the next call fail instead of sending a short part.
  std::filesystem::resize_file(dir / "a", 150);
  EXPECT_FALSE(payload.Serialize());
  EXPECT_TRUE(payload.WriteFailed());
}

TEST_P(EveryFormat, KeepsToTheMeasuredLengthOrFails) {
  std::string growing;
  payload.Add(CodeBlock([&](std::span<const Value>) { return growing += "more"; }));
  payload.Add(dir.Write("a", test::Noise(300)), PartKind::File);
  const auto length = payload.Measure();
  std::int64_t written = 0;
  for (const std::string& piece : test::PiecesOf(payload)) written += std::ssize(piece);
  EXPECT_EQ(length, written);
  EXPECT_FALSE(payload.WriteFailed());
  // The block ran once for both measuring and writing; a second call would have made the text
  // longer than the length already announced.
  EXPECT_EQ(growing, "more");

  // The file is changed after Measure, first from 300 to 400 bytes and then from 400 to 200, so
  // growth and shrinkage both break the announced length. Measure also has to succeed again after
  // the failed write.
  for (const std::size_t newSize : {400, 200}) {
    ASSERT_TRUE(payload.Measure());
    dir.Write("a", test::Noise(newSize));
    test::PiecesOf(payload);
    EXPECT_TRUE(payload.WriteFailed()) << newSize;
  }
  payload.Add(dir / "missing", PartKind::File);
  EXPECT_FALSE(payload.Measure());
}

TEST_P(EveryFormat, ACodeBlockMayChangeThePayloadThatItIsIn) {
  // The block empties the list that holds it while it is being called, so the writer must not rely
  // on its part afterwards; the returned text is dropped.
  payload.Add(CodeBlock([this](std::span<const Value>) {
    payload.Erase();
    return "gone";
  }));
  EXPECT_EQ(payload.AsString(), "");
}

TEST_P(EveryFormat, AfterATemporaryFileErrorTheRestIsDiscarded) {
  payload.ChunkSize = 50'000;
  payload.SetVar("before", "1");
  payload.Add(dir.Write("a", test::Noise(300'000)), PartKind::File);
  payload.SetVar("after", "2");
  const std::string body = payload.AsString();

  const auto expectFailure = [&](std::size_t slice, int code) {
    const test::ErrorRecorder recorder;
    // A second body follows the first, so a reader that resumed after the error would list more
    // than "before" or record a second error.
    const auto received = Received(payload.MimeType, body + body, slice);
    EXPECT_EQ(received->ReadStatus(), PayloadStatus::FileError);
    EXPECT_EQ(received->List.size(), 1);
    ASSERT_EQ(recorder.errors.size(), 1);
    const Error& error = recorder.errors[0];
    EXPECT_EQ(std::tie(error.subCode, error.description, error.operation),
              std::tuple(code, "Error writing to temp file.", "Payload"));
  };
  // The first limit stops the 300,000-byte file early, the second just one byte before its end.
  for (const std::size_t limit : {1000, 299'999}) {
    const test::FileSizeLimit fullDisk(limit);
    expectFailure(1000, EFBIG);
    expectFailure(body.size(), EFBIG);
  }
  EXPECT_THAT(test::TempFiles(), IsEmpty());
  // With the temporary folder missing, the file cannot even be created, so the error code differs
  // while the outcome stays the same.
  const test::ScopedEnv temp("TEMP", dir / "missing");
  expectFailure(1000, ENOENT);
}

TEST_P(EveryFormat, BytesThatAreNoHostValueFailTheRead) {
  // DIME marks a host value by the part's type, the other formats by its media type, so the same
  // junk is labelled in two ways.
  if (GetParam() == PayloadFormat::Dime) {
    payload.Add("junk", {}, {}, PartType::HostValue);
  } else {
    payload.Add("junk", {}, "application/x-xbase++", PartType::MediaType);
  }
  payload.Add("after");
  const auto received = Received(payload.MimeType, payload.AsString());
  EXPECT_EQ(received->ReadStatus(), PayloadStatus::Malformed);
  EXPECT_TRUE(received->isEmpty());
}

TEST_P(EveryFormat, ANumberIsSentAsAValueAndAFileHandleAsTheFile) {
  const File secret = File::Open(dir.Write("secret", "mine"));
  const File shared = File::Open(dir.Write("shared", "ours"));
  // As a plain int the descriptor is an ordinary number, even though a file is open under it, so
  // it must arrive as that number and not as "mine".
  const int descriptor = secret.Handle();
  payload.SetVar("age", descriptor);
  payload.SetVar("doc", shared.Handle());
  payload.Add(shared.Handle(), {}, {}, "again");
  const auto received = Received(payload.MimeType, payload.AsString());
  const Parts parts = PartsOf(*received);
  ASSERT_EQ(parts.size(), 3);
  EXPECT_EQ(std::tie(parts[0].value, parts[0].kind), std::tuple(Value(descriptor), PartKind::HostValue));
  EXPECT_EQ(std::tie(parts[1].value, parts[2].value), std::tuple(Value("ours"), Value("ours")));
  received->Erase();
}

// The victim's path is sent as text, id, file name and host value. None of these may make the
// received part refer to that file, or Erase would delete it.
TEST_P(EveryFormat, ASenderCannotNameALocalFile) {
  const std::string victim = dir.Write("victim", "mine");
  payload.Add(victim, {}, {}, {}, victim, "content-disposition: attachment; filename=\"" + victim + "\"");
  payload.Add(victim, PartKind::HostValue);
  payload.Add(0, PartKind::HostValue);
  const auto received = Received(payload.MimeType, payload.AsString());
  ASSERT_EQ(received->List.size(), 3);
  // A number from a sender stays a number; it does not become a handle of the receiving process.
  EXPECT_EQ(received->GetPayload(3), 0);
  received->Erase();
  EXPECT_EQ(test::ReadFile(victim), "mine");
}

}  // namespace
}  // namespace quorvel
