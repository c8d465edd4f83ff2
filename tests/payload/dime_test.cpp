/*
 * Checks writing and reading of DIME messages against records built byte by byte. Record supplies
 * the expected bytes for the writer and the input for the reader, so both sides are held to the
 * same layout. The tests cover padding, cutting of files into chunks, the limits of the length
 * fields, malformed records, and messages that follow one another. Several also check that no
 * temporary files are left behind.
 */
#include <gmock/gmock.h>

#include <filesystem>

#include "support/host.hpp"
#include "support/payload.hpp"

namespace quorvel {
namespace {

using namespace std::string_literals;
using test::Parts;
using test::PartsOf;
using test::Received;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::string_view dime = "application/dime";

/// A record without OPTIONS and TYPE.
std::string Record(int flags, int typeByte, std::string id, std::string data) {
  // The fixed header has 12 bytes. Only the low byte of the id length (offset 5) and of the data
  // length (offset 11) is set, so both fields must stay under 256 bytes. In the flags, 0x08 is
  // version 1, 0x04 MB, 0x02 ME and 0x01 CF.
  std::string record(12, '\0');
  record[0] = static_cast<char>(flags);
  record[1] = static_cast<char>(typeByte);
  record[5] = static_cast<char>(id.size());
  record[11] = static_cast<char>(data.size());
  // Padding comes after the lengths are stored, since these count the bare content: "abc" has
  // length 3 but takes (3 + 3) / 4 * 4 = 4 bytes.
  for (std::string* field : {&id, &data}) field->resize((field->size() + 3) / 4 * 4);
  return record + id + data;
}

TEST(Dime, WritesPaddedRecords) {
  qvPayload payload;
  EXPECT_FALSE(payload.Serialize());
  payload.Add("abc", {}, "a/b", PartType::MediaType, "i", "opts!");
  payload.Add({}, {}, {}, {}, "none");
  // The lengths 5, 1, 3 and 3 belong to options, id, type and data, and the fields follow in that
  // order, each padded by itself: "opts!" takes 8 bytes.
  EXPECT_THAT(test::PiecesOf(payload),
              ElementsAre("\x0C\x10\0\5\0\1\0\3\0\0\0\3opts!\0\0\0i\0\0\0a/b\0abc\0"s,
                          Record(0x0A, 0x40, "none", "")));
  const auto received = Received(dime, payload.AsString());
  EXPECT_EQ(PartsOf(*received), (Parts{{"i", "abc", PartKind::Text, "a/b"}, {"none", "", PartKind::None}}));
  EXPECT_EQ(received->List[0].options, "opts!");
}

TEST(Dime, CutsFilesLargerThanTheChunkSize) {
  const test::TempDir dir;
  const auto recordsOf = [&](std::string_view content, int chunkSize) {
    qvPayload payload;
    payload.ChunkSize = chunkSize;
    payload.Add(dir.Write("a", content), PartKind::File, {}, {}, "f");
    return test::PiecesOf(payload);
  };
  // Only the first chunk carries type and id; those that follow have type 0 and no id.
  const std::string first = Record(0x0D, 0x30, "f", "abc");
  const std::string middle = Record(0x09, 0, "", "def");
  EXPECT_THAT(recordsOf("abcdefg", 3), ElementsAre(first, middle, Record(0x0A, 0, "", "g")));
  // A file larger than the chunk size whose length is an exact multiple of it ends with an empty
  // record that carries the ME flag. A file of just one chunk's size stays a single record.
  EXPECT_THAT(recordsOf("abcdef", 3), ElementsAre(first, middle, Record(0x0A, 0, "", "")));
  EXPECT_THAT(recordsOf("abc", 3), ElementsAre(Record(0x0E, 0x30, "f", "abc")));
  // A chunk size of 0 turns cutting off.
  EXPECT_THAT(recordsOf("abcdefg", 0), ElementsAre(Record(0x0E, 0x30, "f", "abcdefg")));
}

TEST(Dime, AFieldTooLongForItsLengthFailsTheWrite) {
  const auto fits = [](std::size_t type, std::size_t id, std::size_t options) {
    qvPayload payload;
    payload.Add("x", {}, std::string(type, 't'), PartType::MediaType, std::string(id, 'i'),
                std::string(options, 'o'));
    return Received(dime, payload.AsString())->GetPayload(std::string(id, 'i')) == "x" &&
           !payload.WriteFailed();
  };
  // The lengths of type, id and options have 16 bits, so 65535 is the last value that fits.
  EXPECT_TRUE(fits(65535, 65535, 65535));
  EXPECT_FALSE(fits(65536, 1, 1));
  EXPECT_FALSE(fits(1, 65536, 1));
  EXPECT_FALSE(fits(1, 1, 65536));

  const test::TempDir dir;
  // Resizing gives the file its length without writing 4 GiB of content.
  std::filesystem::resize_file(dir.Write("sparse", ""), std::uintmax_t{1} << 32);
  qvPayload payload;
  payload.Add(dir / "sparse", PartKind::File);
  EXPECT_GT(payload.Measure(), std::int64_t{1} << 32);
  payload.ClearState();
  // Uncut, the file needs one record whose 32-bit data length would have to hold 2^32, one more
  // than its maximum.
  payload.ChunkSize = 0;
  EXPECT_FALSE(payload.Serialize());
  EXPECT_TRUE(payload.WriteFailed());
}

TEST(Dime, RaisesAnErrorForEachKindOfBadRecord) {
  const std::string last = Record(0x0A, 0x30, "last", "z");
  // Each body breaks one rule. 0x88, for instance, holds version 0x88 >> 3 = 17 where 1 is
  // expected, and 0x08 starts a message without MB.
  const struct {
    std::string body;
    int code;
    std::string description;
  } cases[] = {
      {Record(0x88, 0x30, "a", "x"), 730, "invalid DIME VERSION"},
      {Record(0x08, 0x30, "a", "x"), 731, "DIME MB flag not found"},
      {Record(0x0C, 0x00, "a", "x"), 732, "invalid DIME first chunk TYPE_T field"},
      {Record(0x0C, 0x31, "a", "x"), 733, "invalid DIME TYPE_T field"},
      {Record(0x0D, 0x30, "a", "x") + Record(0x08, 0, "id", "y"), 734, "invalid DIME child chunk record"},
      {Record(0x0D, 0x30, "a", "x") + Record(0x0C, 0, "", "y"), 734, "invalid DIME child chunk record"},
  };
  for (const auto& [body, code, description] : cases) {
    qvPayload payload;
    EXPECT_THROW(payload.Write(body), RuntimeError);
    // A good record after the bad one must not revive the payload: it stays malformed and the part
    // is not listed.
    payload.Write(last);
    EXPECT_EQ(payload.ReadStatus(), PayloadStatus::Malformed);
    EXPECT_TRUE(payload.GetPayload("last").isNil());

    const test::ErrorRecorder recorder;
    // Read through Received, the same fault is recorded as a single error, even though the bytes
    // arrive one at a time.
    const auto tolerant = Received(dime, body + last, 1);
    ASSERT_EQ(recorder.errors.size(), 1) << code;
    const Error& error = recorder.errors[0];
    EXPECT_EQ(std::tie(error.subCode, error.description, error.operation),
              std::tuple(code, description, "Payload"));
    EXPECT_EQ(tolerant->ReadStatus(), PayloadStatus::Malformed);
    // After a wrong version nothing more is listed. The other faults let reading go on, so "last"
    // is still found.
    EXPECT_EQ(tolerant->List.size(), code == 730 ? 0 : 2);
  }
}

TEST(Dime, ASecondMessageReplacesTheFirstAndOtherBytesAfterTheEndAreIgnored) {
  const std::string chunked = Record(0x0D, 0x30, "a", "x") + Record(0x0A, 0, "", "y");
  // The body has 75 bytes, so it arrives once byte by byte and once in a single write.
  for (const std::size_t slice : {1, 1000}) {
    const auto received =
        Received(dime, chunked + Record(0x0E, 0x30, "b", "z") + "some trailing bytes", slice);
    EXPECT_EQ(PartsOf(*received), (Parts{{"b", "z"}}));
    EXPECT_EQ(received->ReadStatus(), PayloadStatus::Complete);
    EXPECT_THAT(test::TempFiles(), IsEmpty());
  }
}

TEST(Dime, ChunksOfTypeNoneLeaveNoFile) {
  // Type 0x40 means no content, so the bytes "x" and "y" are dropped and the value stays empty.
  const auto received = Received(dime, Record(0x0D, 0x40, "a", "x") + Record(0x0A, 0, "", "y"));
  EXPECT_EQ(PartsOf(*received), (Parts{{"a", "", PartKind::None}}));
  EXPECT_THAT(test::TempFiles(), IsEmpty());
}

}  // namespace
}  // namespace quorvel
