#include "quorvel/foundation/stream.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "quorvel/foundation/files.hpp"
#include "quorvel/foundation/mime_types.hpp"
#include "quorvel/host/text.hpp"

#include "support/files.hpp"
#include "support/process.hpp"

namespace quorvel {
namespace {

TEST(MimeTypes, FollowTheLastExtension) {
  for (const auto& [name, type] : {std::pair{"index.HTML", "text/html"},
                                   {"photo.Jpeg ", "image/jpeg"},
                                   {"a.js", "application/javascript"},
                                   {"a.json", "application/json"},
                                   {"a.mp2", "audio/mpeg"},
                                   {"a.mpg", "video/mpeg"},
                                   {"a.tar.gz", "application/gzip"},
                                   {"a.dtd", "Application/xml-dtd"},
                                   {"a.son", "application/octet-stream"},
                                   {"html", "application/octet-stream"}}) {
    EXPECT_EQ(QVGETFILEMIMETYPE(name), type) << name;
  }
}

TEST(MimeTypes, KnowOnlyWholeExtensions) {
  for (const char* name : {"x.m", "x.ml", "x.tm", "x.l", "x.", "x. ", "x.pg", "x.s", "x.ht", "x.htmlx",
                           "x.html,htm", "x.mp", "x.p2", "dir.htm/file"}) {
    EXPECT_EQ(QVGETFILEMIMETYPE(name), "application/octet-stream") << name;
  }
  // Each extension of a type that has several, first, middle and last alike.
  for (const auto& [extensions, type] : {std::pair{"HTM HTML", "text/html"},
                                         {"JPG JPEG", "image/jpeg"},
                                         {"XML WSDL XSL", "text/xml"},
                                         {"TXT PRG CPP BAS CS CH C H", "text/plain"},
                                         {"VCF VCARD", "text/vcard"},
                                         {"JAVA CLASS", "java/*"},
                                         {"MP3 MP2 MPGA", "audio/mpeg"},
                                         {"PM3 MPG MPEG MPE MPA", "video/mpeg"},
                                         {"QT MOV", "video/quicktime"},
                                         {"AU SND", "audio/basic"},
                                         {"TIF TIFF", "image/tiff"},
                                         {"PIC PICT", "image/pict"},
                                         {"PS EPS AI", "application/postscript"},
                                         {"XPS OXPS", "application/oxps"},
                                         {"DTD MOD", "Application/xml-dtd"},
                                         {"DOC DOT", "application/msword"},
                                         {"PPT PPS PPA PPZ PWZ POT", "application/vnd.ms-powerpoint"},
                                         {"XLS XLT XLC", "application/vnd.ms-excel"},
                                         {"EML MHT MHTML NWS", "message/rfc822"},
                                         {"MID MIDI RMI", "audio/mid"},
                                         {"AIF AIFC AIFF", "audio/aiff"},
                                         {"SGM SGML", "text/sgml"}}) {
    std::istringstream list(extensions);
    for (std::string extension; list >> extension;) {
      EXPECT_EQ(QVGETFILEMIMETYPE("x." + extension), type) << extension;
      EXPECT_EQ(QVGETFILEMIMETYPE("x." + text::Lower(extension)), type) << extension;
    }
  }
}

TEST(MimeTypes, TakeAdditionsWhileOthersLookUp) {
  const std::jthread reader([] {
    while (QVGETFILEMIMETYPE("a.wasm") != "application/wasm") std::this_thread::yield();
  });
  QVSETFILEMIMETYPE("svg", "text/plain");
  QVSETFILEMIMETYPE(" Svg, ", " image/svg+xml ");
  QVSETFILEMIMETYPE("png", "text/plain");
  QVSETFILEMIMETYPE("wasm", "application/wasm");
  EXPECT_EQ(QVGETFILEMIMETYPE("a.SVG"), "image/svg+xml");
  EXPECT_EQ(QVGETFILEMIMETYPE("a.png"), "image/png");
}

TEST(Stream, WritesReadsAndErasesANamedFile) {
  const test::TempDir dir;
  const auto stream = QVSTREAM().New(dir / "a.pdf");
  EXPECT_EQ(stream->MediaType(), "application/pdf");
  EXPECT_EQ(stream->Handle(), -1);
  ASSERT_GE(stream->Create(), 0);
  EXPECT_EQ(stream->Write("hello...", 5), 5U);
  EXPECT_EQ(stream->Write(" you", 1000), 4U);
  EXPECT_EQ(stream->BytesWritten, 9);
  EXPECT_EQ(stream->AsString(), "hello you");
  EXPECT_EQ(stream->BytesRead, 9);
  EXPECT_TRUE(stream->Close());
  EXPECT_EQ(stream->GetSize(), 9);
  EXPECT_EQ(stream->AsString(), "hello you");
  EXPECT_EQ(stream->Handle(), -1);

  ASSERT_GE(stream->Open(FileMode::DenyWrite), 0);
  std::string buffer(4, '.');
  EXPECT_EQ(stream->Read(buffer, 2), 2);
  EXPECT_EQ(stream->Read(buffer, 1000), 4);
  EXPECT_EQ(buffer, "llo ");
  EXPECT_EQ(stream->Read(buffer), 3);
  EXPECT_EQ(stream->Read(buffer), 0);
  EXPECT_EQ(stream->BytesRead, 18);

  EXPECT_TRUE(stream->Erase());
  EXPECT_EQ(stream->Name, "");
  EXPECT_TRUE(test::ListDir(dir.Path()).empty());
}

TEST(Stream, TellsFailureFromEmptiness) {
  const test::TempDir dir;
  qvStream stream(dir / "file");
  EXPECT_EQ(stream.Open(), -1);
  EXPECT_EQ(stream.GetSize(), -1);
  EXPECT_EQ(stream.ReadAll(), std::nullopt);
  EXPECT_FALSE(stream.Erase());
  dir.Write("file", "");
  EXPECT_EQ(stream.ReadAll(), "");

  ASSERT_GE(stream.Open(FileMode::Write), 0);
  std::string buffer(4, '.');
  EXPECT_EQ(stream.Read(buffer), -1);
  const test::FileSizeLimit fullDisk(4);
  EXPECT_EQ(stream.Write("0123456789"), 4U);
  EXPECT_EQ(stream.BytesWritten, 10);
  EXPECT_EQ(stream.ReadAll(), std::nullopt);
}

TEST(Stream, ReadsTheSizeThatADeviceClaims) {
  qvStream device("/dev/zero");
  EXPECT_EQ(device.AsString(), "");
  ASSERT_GE(device.Open(), 0);
  EXPECT_EQ(device.ReadAll(), "");
  EXPECT_EQ(device.BytesRead, 0);
}

TEST(Stream, LeavesTheCallersHandleOpen) {
  const test::TempDir dir;
  File file = File::Create(dir / "file");
  {
    qvStream stream(file.Handle());
    EXPECT_EQ(stream.MimeType, "");
    EXPECT_EQ(stream.Create(), file.Handle());
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(stream.Write("a"), 1U);
    EXPECT_FALSE(stream.Erase());
  }
  EXPECT_EQ(file.Write("b"), 1U);
  EXPECT_EQ(test::ReadFile(dir / "file"), "ab");
}

TEST(Stream, ReleasesEveryFileOfItsOwn) {
  const std::size_t before = test::OpenDescriptors();
  {
    File file;
    const std::string name = QVUNIQUEFILE({}, "~", ".tmp", FileAttribute::Normal, &file);
    qvStream stream(name, std::move(file));
    stream.Handle(File::Open(name).Release());
    const FileHandle handle = stream.Open(FileMode::Write);
    EXPECT_EQ(test::OpenDescriptors(), before + 1);
    stream.Reset();
    EXPECT_EQ(stream.Handle(), -1);
    EXPECT_EQ(File::Borrow(handle).Write("still open"), 10U);
  }
  EXPECT_EQ(test::OpenDescriptors(), before);
}

TEST(Stream, NameFollowsTheFirstKindOfSeparatorFound) {
  for (const auto& [path, name] : {std::pair{R"(C:\data\report.txt)", "report.txt"},
                                   {"x:file", "file"},
                                   {R"(C:\dir/x.txt)", "dir/x.txt"},
                                   {"a/b/c", "c"},
                                   {"plain", "plain"}}) {
    EXPECT_EQ(qvStream(path).GetName(), name);
  }
}

}  // namespace
}  // namespace quorvel
