/*
 * Checks how errors are raised, which texts belong to their codes and what the error log writes
 * about them. An ErrorRecorder collects raised errors while it lives, and without one they are
 * thrown. The log tests write to a temporary directory and read the file back. The log's file
 * name, the TLS text function and the TLS versions are shared by the whole process, so tests that
 * replace them need care about what later ones see.
 */
#include "quorvel/foundation/error_log.hpp"

#include <gmock/gmock.h>

#include <cerrno>

#include "quorvel/foundation/errors.hpp"
#include "quorvel/foundation/stream.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/host/runtime.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/host/thread.hpp"

#include "foundation/tls_texts.hpp"
#include "platform/last_error.hpp"
#include "support/alone.hpp"
#include "support/files.hpp"
#include "support/host.hpp"

namespace quorvel {

// It stands outside the unnamed namespace so that the name in the error reads plainly
// quorvel::Raiser::Fail. The pair as return type and the parameter check that only the function's
// name is taken from its signature.
struct Raiser {
  static std::pair<int, const char*> Fail(int /*unused*/) {
    __RAISEERROR("only a text");
    return {};
  }
};

namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

TEST(Errors, CarryTheLibrarysNameAndDefaults) {
  // No recorder exists yet, so this error is thrown. The ones after it are collected and the test
  // runs on.
  EXPECT_THROW(__RAISEERROR(LibraryError::DllLoad, "text"), RuntimeError);

  test::ErrorRecorder recorder;
  Raiser::Fail(0);
  __RAISEERROR(730, "text", "Payload", 1);
  // This must fail first, because the next call reports the operating system's error that it
  // leaves behind.
  ASSERT_FALSE(File::Create("missing/file"));
  RaiseFileCreateError("missing/file", "Recv");

  ASSERT_EQ(recorder.errors.size(), 3U);
  const auto fields = [&](std::size_t index) {
    const Error& error = recorder.errors[index];
    return text::Concat(error.subSystem, "|", Var2Char(error.subCode), "|", error.description, "|",
                        error.operation, "|", std::to_string(error.severity));
  };
  // With only a text given, the code is 0, the severity 2 and the operation the raising function.
  EXPECT_EQ(fields(0), "Quorvel|0|only a text|quorvel::Raiser::Fail|2");
  EXPECT_EQ(fields(1), "Quorvel|730|text|Payload|1");
  EXPECT_EQ(fields(2), "Quorvel|2|Unable to create file (missing/file) No such file or directory|Recv|2");
  EXPECT_EQ(recorder.errors[2].osCode, ENOENT);
}

TEST(Errors, CodesHaveTexts) {
  EXPECT_EQ(QVSOCKETERRORTEXT(0), "");
  EXPECT_EQ(QVSOCKETERRORTEXT(10060), "Connection timed out");
  EXPECT_EQ(QVSOCKETERRORTEXT(99003), "Data transmission quota exceeded");
  EXPECT_EQ(QVSOCKETERRORTEXT(99004), "File ended before all of it was sent");
  EXPECT_EQ(QVSOCKETERRORTEXT(12345), "Error code (12345)");
  // Without an argument the text is that of the last error set on the platform.
  platform::SetLastError(11001);
  EXPECT_EQ(QVSOCKETERRORTEXT(), "Host not found");
}

TEST(Errors, TlsCodesTakeOpenSslsTextWhileItIsBound) {
  if (test::RanAlone()) return;
  detail::SetTlsErrorText([](std::optional<ErrorNumber> code) -> std::string {
    return code == 167772427 ? "error:SSL routines::wrong version number" : "error:lib(0)::reason";
  });
  EXPECT_EQ(QVSOCKETERRORTEXT(167772427, true), "error:SSL routines::wrong version number");
  // Without the TLS flag the function is not consulted, even for a code that it knows.
  EXPECT_EQ(QVSOCKETERRORTEXT(167772427), "Error code (167772427)");
  EXPECT_EQ(QVSOCKETERRORTEXT(10054, true), "Connection reset by peer");
  detail::SetTlsErrorText(nullptr);
  EXPECT_EQ(QVSOCKETERRORTEXT(167772427, true), "Error code (167772427)");
}

// What an entry holds after the four lines that every header has.
template <class Subject>
std::string Logged(const Subject& subject, ErrorNumber code = 0, bool tls = false) {
  const test::TempDir dir;
  QVERRORLOG(subject, code, tls, dir / "log", false, false);
  std::string entry = test::ReadFile(dir / "log");
  // Each pass removes the text up to and including the next line feed, which leaves what is
  // specific to the subject.
  for (int line = 0; line < 4; ++line) entry.erase(0, entry.find('\n') + 1);
  return entry;
}

TEST(ErrorLog, BeginsAnEntryWithTimeThreadAndVersions) {
  EXPECT_EQ(ErrorLogFile(), "qvlerror.log");
  const test::TempDir dir;
  ErrorLogFile(dir / "log");
  QVERRORLOG("text");
  const std::string entry = test::ReadFile(dir / "log");
  EXPECT_THAT(entry, ContainsRegex("^= Quorvel LOG ==========\r\nDate: [0-9]{8} [0-9:]{8}\r\n/"));
  EXPECT_THAT(entry, HasSubstr(text::Concat(AppName(true), ", Thread: ", std::to_string(ThreadID()), "\r\n",
                                            Os(), ", Quorvel: 3.3.07, Runtime: ", RuntimeVersionText(),
                                            "\r\ntext\r\n\r\nCalled from ")));
  // Later entries would otherwise go to a directory that is gone once this test ends.
  ErrorLogFile("qvlerror.log");
}

TEST(ErrorLog, DescribesEachKindOfError) {
  Error error;
  EXPECT_EQ(Logged(error), "ERROR ??\?/???\r\n\r\n\r\n");
  error.severity = 1;
  error.subSystem = "Quorvel";
  error.subCode = 700;
  error.description = "Unable";
  error.operation = "DllLoad";
  EXPECT_EQ(Logged(error), "WARNING Quorvel/700\r\nUnable: DllLoad\r\n\r\n");
  error.cargo = "cargo";
  error.filename = "a.txt";
  error.osCode = 2;
  // Cargo gets a line of its own, the file name takes the place of the operation, and a system
  // error adds a line. A shared pointer is logged like the error it points to.
  EXPECT_EQ(Logged(std::make_shared<Error>(error)),
            "WARNING Quorvel/700\r\ncargo\r\nUnable: a.txt\r\n(OS Error: 2)\r\n\r\n");

  EXPECT_EQ(Logged(qvStream(), 10054), "Socket error: 10054 - Connection reset by peer\r\n\r\n");
  EXPECT_EQ(Logged(Value()), "NIL\r\n\r\n\r\n");
  detail::SetTlsVersions({"one", "two"});
  // The versions appear only when the TLS flag is set.
  EXPECT_EQ(Logged(42, 0, true), "OpenSSL: {one, two}\r\n42\r\n\r\n\r\n");
}

// The counter keeps the compiler from turning the calls into jumps.
std::atomic<int> returns = 0;

// Inlining would remove this frame, and the list of callers would then begin at the wrong
// function.
[[gnu::noinline]] void Logger(const std::string& name) {
  QVERRORLOG(Error(), 0, false, name);
  ++returns;
}

[[gnu::noinline]] void Descend(const std::string& name, int depth) {
  depth > 0 ? Descend(name, depth - 1) : Logger(name);
  ++returns;
}

TEST(ErrorLog, ListsElevenCallersAboveTheLogger) {
  const test::TempDir dir;
  // Depth 20 puts 21 frames of Descend on the stack, more than the 11 that are listed, so every
  // listed line must name it.
  Descend(dir / "log", 20);
  const std::string entry = test::ReadFile(dir / "log");
  EXPECT_THAT(entry, Not(HasSubstr("Logger")));
  // Each line ends with a line number that doesn't start with 0, and after the eleventh only an
  // empty line may follow.
  EXPECT_THAT(entry.substr(entry.find("Called from")),
              MatchesRegex("(Called from [^\r]*Descend\\([1-9][0-9]*\\)\r\n){11}\r\n"));
}

}  // namespace
}  // namespace quorvel
