#include "quorvel/foundation/system.hpp"

#include <gmock/gmock.h>
#include <zlib.h>

#include "quorvel/foundation/binder.hpp"
#include "quorvel/foundation/compression.hpp"
#include "quorvel/foundation/memory.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/host/file.hpp"
#include "quorvel/host/runtime.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/net/socket.hpp"
#include "quorvel/net/ssl_library.hpp"

#include "library.hpp"
#include "support/alone.hpp"
#include "support/files.hpp"
#include "support/host.hpp"
#include "support/process.hpp"

namespace quorvel {
namespace {

using namespace std::string_literals;

TEST(Library, KnowsItsVersion) {
  EXPECT_EQ(ProductIdentifier(), text::Concat("Quorvel/3.3.07.", RuntimeVersion(3)));
  EXPECT_EQ(__GETVERSION(6), "QUORVEL.DLL");
  EXPECT_EQ(__GETVERSION(4), "");
}

TEST(Library, ShutDownReleasesAllButZlibAndKeepsTheErrorBlock) {
  if (test::RanAlone()) return;
  test::ErrorRecorder recorder;
  ASSERT_TRUE(__ZLIBINIT());
  ASSERT_TRUE(__ISINITIALIZED());  // since the library was loaded
  ASSERT_TRUE(QVSSLAVAILABLE());
  const auto socket = QVSOCKET().New();
  ASSERT_TRUE(socket->Bind("127.0.0.1"));

  QVSOCKETEXIT();
  EXPECT_EQ(socket->Handle(), -1);
  EXPECT_FALSE(QVSSLAVAILABLE());
  EXPECT_TRUE(QVZUNLOAD());
  Raise(Error());
  EXPECT_EQ(recorder.errors.size(), 1U);
}

TEST(Binder, ResolvesNamesInTheirOrder) {
  constexpr std::array<std::string_view, 3> names{"zError", "noSuchFunction", "zlibVersion"};
  for (const char* library : {"Zlib1.dll", "libz.so.1"}) {
    std::vector<CallTemplate> templates(7);
    Dll handle;
    ASSERT_TRUE(__DLLLOAD(library, names, templates, handle));
    ASSERT_EQ(templates.size(), 3U);
    EXPECT_STREQ(templates[0].As<const char*(int)>()(Z_BUF_ERROR), "buffer error");
    EXPECT_FALSE(templates[1]);
    EXPECT_STREQ(templates[2].As<const char*()>()(), zlibVersion());
    EXPECT_TRUE(handle.Unload());
    EXPECT_FALSE(handle.PrepareCall("zError"));
  }
}

TEST(Binder, FindsTheCounterpartsOfWindowsLibraries) {
  for (const auto& [library, function] : {std::pair{"WS2_32.DLL", "socket"},
                                          {"SSLEAY32.DLL", "SSL_new"},
                                          {"LIBEAY32.DLL", "BIO_new"},
                                          {"WININET.DLL", "curl_easy_init"}}) {
    EXPECT_TRUE(Dll::Load(library).PrepareCall(function)) << library;
  }
}

TEST(Binder, Raises700ForAMissingLibraryUnlessToldNotTo) {
  test::ErrorRecorder recorder;
  std::vector<CallTemplate> templates(7);
  Dll handle = Dll::Load("ZLIB.DLL");
  EXPECT_FALSE(__DLLLOAD("", {}, templates, handle, false));
  EXPECT_FALSE(__DLLLOAD("NOSUCH.DLL", {}, templates, handle));
  EXPECT_FALSE(handle);
  EXPECT_EQ(templates.size(), 7U);
  ASSERT_EQ(recorder.errors.size(), 1U);
  EXPECT_EQ(recorder.errors[0].subCode, 700);
  EXPECT_EQ(recorder.errors[0].description, "Unable to load NOSUCH.DLL, OS Code: 2");
  EXPECT_EQ(recorder.errors[0].operation, "DllLoad");
}

TEST(Memory, CarriesTextsByAddress) {
  const MemoryAddress block = _MEM_STRINGALLOC("ab\0cd"s);
  EXPECT_EQ(_MEM_STRINGOF(block), "ab");
  EXPECT_EQ(_MEM_STRINGOF(block, 5), "ab\0cd"s);
  EXPECT_EQ(_MEM_STRINGOF(0, 5), "");
  _MEM_STRINGFREE(block);

  StringLock lock;
  const MemoryAddress pinned = _MEM_STRINGLOCK(std::string(100, 'x'), lock);
  EXPECT_EQ(_MEM_STRINGOF(pinned), std::string(100, 'x'));
  _MEM_STRINGUNLOCK(lock);

  const std::vector<std::string> texts{"one", "", "three"};
  const auto addresses = _MEM_ARRAYALLOC(texts);
  ASSERT_EQ(addresses.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(_MEM_STRINGOF(addresses[i]), texts[i]);
  _MEM_ARRAYFREE(addresses);

  EXPECT_EQ(_MEM_BYTEOF(0x1FF), -1);
  EXPECT_EQ(_MEM_WORDOF(0x1FFFF), 0xFFFF);
}

TEST(System, GivesMessagesForTheLastError) {
  ASSERT_FALSE(File::Open("missing"));
  EXPECT_EQ(QVGETLASTERROR(), 2);
  EXPECT_EQ(QVGETERRORSTRING(), "No such file or directory\r\n");
  EXPECT_EQ(QVGETERRORSTRING(10061), "Connection refused\r\n");
  EXPECT_EQ(QVGETERRORSTRING(12007), "");

  const Dll winInet = Dll::Load("WININET.DLL");
  EXPECT_EQ(QVFORMATMESSAGE(winInet, 12007), "The server's name is not known\r\n");
  EXPECT_EQ(QVFORMATMESSAGE(winInet, 2), "No such file or directory\r\n");
  EXPECT_EQ(QVFORMATMESSAGE({}, 12007), "");
}

TEST(System, NamesTheComputer) {
  const std::string node = test::RunCommand({"uname", "-n"}).output;
  EXPECT_EQ(QVGETCOMPUTERNAME(), node.substr(0, node.find_first_of(".\n")));
}

TEST(System, ConvertsBetweenCodePages) {
  EXPECT_EQ(QVCPCONVERT("caf\xE9 \x80"), "café €");
  EXPECT_EQ(QVCPCONVERT("café € я😀!", 65001, 0), "caf\xE9 \x80 ?\?!");
  EXPECT_EQ(QVCPCONVERT("я", 65001, 1251), "\xFF");
  EXPECT_EQ(QVCPCONVERT("\x82\xA0", 932), "あ");
  EXPECT_EQ(QVCPCONVERT("\xA4", 28605), "€");
  EXPECT_EQ(QVCPCONVERT("x\xFFy\xC3", 65001), "x\uFFFDy\uFFFD");
  EXPECT_EQ(QVCPCONVERT("text", 4711), "");
  EXPECT_EQ(QVCPCONVERT(""), "");
  EXPECT_EQ(QVWCHAR("AB"), "A\0B\0"s);
  EXPECT_EQ(QVWCHAR("😀", 65001), "\x3D\xD8\x00\xDE"s);

  const std::string everyByte = test::Noise(20000);
  EXPECT_TRUE(QVCPCONVERT(QVCPCONVERT(everyByte), 65001, 0) == everyByte);
}

TEST(System, MakesRandomGuids) {
  const std::string guid = QVCREATEGUID().value();
  EXPECT_THAT(guid,
              testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_NE(QVCREATEGUID(), guid);
}

}  // namespace
}  // namespace quorvel
