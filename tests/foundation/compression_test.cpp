/*
 * Compares the compression functions with zlib itself: what QVZCOMPRESS writes must be readable by
 * zlib's inflate as well as by QVZUNCOMPRESS. Further tests cover error codes, checksums, files
 * and loading the library on first use. Which library is bound and which names count as missing is
 * state that outlasts a call, so the last test unloads first and clears its settings at the end.
 */
#include "quorvel/foundation/compression.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/shared_library.hpp"
#include "support/files.hpp"
#include "support/host.hpp"

namespace quorvel {
namespace {

// What zlib's own `inflate` makes of a stream: a whole one for 15 window bits, a raw one for -15.
std::string Inflate(std::string stream, int windowBits) {
  // The 1,048,576 bytes must hold the whole result, as inflate is called only once. The largest
  // input here is 900,000 bytes.
  std::string data(1 << 20, '\0');
  z_stream state{};
  inflateInit2(&state, windowBits);
  state.next_in = reinterpret_cast<Bytef*>(stream.data());
  state.avail_in = static_cast<uInt>(stream.size());
  state.next_out = reinterpret_cast<Bytef*>(data.data());
  state.avail_out = static_cast<uInt>(data.size());
  EXPECT_EQ(inflate(&state, Z_FINISH), Z_STREAM_END);
  // The headerless form lacks zlib's header but keeps the four bytes at the end, which a raw
  // inflate doesn't read. A whole stream is used up completely.
  EXPECT_EQ(state.avail_in, windowBits < 0 ? 4U : 0U);  // the checksum
  data.resize(state.total_out);
  inflateEnd(&state);
  return data;
}

TEST(Compression, ZlibReadsBothFormsAtEveryLevel) {
  for (const std::string& data : {std::string(), std::string(900000, 'a'), test::Noise(70000)}) {
    for (const std::optional<int> level : {std::optional<int>(), {0}, {1}, {9}}) {
      const std::string headerless = QVZCOMPRESS(data, level).value();
      const std::string whole = QVZCOMPRESS(data, level, nullptr, false).value();
      EXPECT_TRUE(Inflate(headerless, -15) == data);
      EXPECT_TRUE(Inflate(whole, 15) == data);
      // A limit of exactly the data's size is enough, even 0 for the empty text.
      EXPECT_TRUE(QVZUNCOMPRESS(headerless, data.size()) == data);
      EXPECT_TRUE(QVZUNCOMPRESS(whole, SIZE_MAX, nullptr, false) == data);
    }
  }
}

TEST(Compression, FailuresGiveZlibsCode) {
  int code = 0;
  EXPECT_FALSE(QVZCOMPRESS("data", 10, &code));
  EXPECT_EQ(code, Z_STREAM_ERROR);

  std::string stream = QVZCOMPRESS("data", {}, &code).value();
  EXPECT_EQ(code, Z_OK);
  // The text has 4 bytes, so each of these limits is too small.
  for (const std::size_t tooSmall : {0, 1, 3}) {
    EXPECT_FALSE(QVZUNCOMPRESS(stream, tooSmall, &code));
    EXPECT_EQ(code, Z_BUF_ERROR);
  }
  // A stream that breaks off counts as bad data, not as lack of room.
  EXPECT_FALSE(QVZUNCOMPRESS(stream.substr(0, 5), SIZE_MAX, &code));
  EXPECT_EQ(code, Z_DATA_ERROR);
  // Flipping a bit of the last byte damages only the checksum, so all 4 bytes still decode and the
  // final comparison has to find the error.
  stream.back() ^= 1;
  EXPECT_FALSE(QVZUNCOMPRESS(stream, 4, &code));
  EXPECT_EQ(QVZERROR(code), "data error");
  EXPECT_EQ(QVZERROR(-1000), "");
}

TEST(Compression, CrcGivesTheCheckValueAndContinues) {
  // The value doesn't fit a positive 32-bit integer, so it is negative here, as in the function's
  // result.
  constexpr auto check = static_cast<std::int32_t>(0xCBF43926);
  EXPECT_EQ(QVZCRC32("123456789"), check);
  // The length 4 cuts off "xx", and 1000 is reduced to the 5 characters present. The first result
  // is the starting value of the second call.
  EXPECT_EQ(QVZCRC32(QVZCRC32(0, "1234xx", 4), "56789", 1000), check);
  EXPECT_EQ(QVZCRC32(check, {}), check);
}

TEST(Compression, WritesAFileOnlyIfItCanReadTheSource) {
  const test::TempDir dir;
  const std::string target = dir / "copy";
  EXPECT_FALSE(QVZCOMPRESSFILE(dir / "missing", target));
  // A directory can't be read as a source either, and neither failure may create the target.
  EXPECT_FALSE(QVZCOMPRESSFILE(dir.Path(), target));
  EXPECT_FALSE(FExists(target));

  const std::string source = dir.Write("source", "some text");
  EXPECT_FALSE(QVZCOMPRESSFILE(source, dir / "missing/copy"));
  ASSERT_TRUE(QVZCOMPRESSFILE(source, target, 6, FileAttribute::Hidden));
  EXPECT_EQ(Inflate(test::ReadFile(target), -15), "some text");
  EXPECT_TRUE(FInfo(target).value().isHidden);
}

TEST(Compression, BindsOnUseAndRaises700WithoutZlib) {
  test::ErrorRecorder recorder;
  // An earlier test may have left zlib bound, and then a missing name would have no effect.
  QVZUNLOAD();
  platform::SetLibraryMissing("ZLIB1.DLL");
  // With ZLIB1.DLL missing a version still comes back, because ZLIB.DLL is accepted too.
  EXPECT_EQ(QVZVERSION(), zlibVersion());
  EXPECT_TRUE(QVZUNLOAD());
  EXPECT_FALSE(QVZUNLOAD());

  // Now both names are missing, yet only one error is raised, and it names ZLIB1.DLL.
  platform::SetLibraryMissing("ZLIB.DLL");
  EXPECT_FALSE(QVZCOMPRESS("data"));
  ASSERT_EQ(recorder.errors.size(), 1U);
  EXPECT_EQ(recorder.errors[0].subCode, 700);
  EXPECT_EQ(recorder.errors[0].description, "Unable to load ZLIB1.DLL");
  EXPECT_EQ(recorder.errors[0].operation, "DllLoad");

  platform::SetLibraryMissing("ZLIB1.DLL", false);
  EXPECT_TRUE(QVZCOMPRESS("data"));
  platform::SetLibraryMissing("ZLIB.DLL", false);
}

}  // namespace
}  // namespace quorvel
