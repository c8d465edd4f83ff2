/*
 * Checks the transfer log, first by itself and then as the server fills it. The first tests follow
 * one log through file names, headers, stops, folder changes and failed writes, which Write()
 * reports by its result. The fixture then gives the server a log with chosen fields, sends
 * requests and compares the lines that were written. It waits for the server to become idle before
 * reading, so that no request still has its line to add.
 */
#include "quorvel/server/transfer_log.hpp"

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "quorvel/foundation/base64.hpp"
#include "quorvel/host/runtime.hpp"

#include "host/clock_control.hpp"
#include "server/fixture.hpp"
#include "support/process.hpp"

namespace quorvel::test {
namespace {

using testing::MatchesRegex;

// 7 January 2024 is a Sunday and falls in week 02, so weeks begin on Sunday here; by ISO rules it
// would still be week 01. An unknown period such as 9 gives the name without a date.
TEST(TransferLog, NamesItsFilesByPeriod) {
  const std::pair<int, const char*> cases[] = {{LogPeriod::Hour, "t-2024010709.log"},
                                               {LogPeriod::Day, "t-20240107.log"},
                                               {LogPeriod::Week, "t-202402.log"},
                                               {LogPeriod::Month, "t-202401.log"},
                                               {9, "t.log"}};
  for (const auto& [period, name] : cases) {
    EXPECT_EQ(qvTLog({}, period, 0, "t").GetFileName(Date(2024, 1, 7), "09:30:00"), name);
  }
}

TEST(TransferLog, OpensEachFileWithAHeader) {
  SetClock(1'700'000'000'000);
  qvTLog log("Test/1", LogPeriod::Hour, LogField::Date | LogField::Cookie);
  // The instant set above is late on 14 November in UTC, so the pattern also accepts the 15th for
  // zones further east.
  const std::string header =
      "#Software: Test/1\r\n#Version: 1.0\r\n#Date: 2023-11-1[45] ..:..:..\r\n#Fields: date cs\\(Cookie\\) "
      "\r\n";
  // Spaces are trimmed and a slash is added. The folder need not exist: the write that follows
  // succeeds without anyone creating it.
  EXPECT_EQ(log.SetDir(" logs/old "), "logs/old/");
  EXPECT_EQ(log.Write("one"), 0);
  // Taken now, because the name changes with the hour.
  const std::string first = "logs/old/" + log.FileName().value();
  log.Stop();
  EXPECT_EQ(log.Write("lost"), -1);
  // Starting again appends to the same file but writes a second header.
  log.Start();
  log.Write("two");
  // The open file stays where it is, so the next line still goes to the old folder. The new one
  // counts from the next file on, which the clock brings an hour later.
  log.SetDir("logs/new");
  log.Write("three");
  AdvanceClock(3'600'000);
  log.Write("four");

  EXPECT_THAT(ReadFile(first), MatchesRegex(header + "one\r\n" + header + "two\r\nthree\r\n"));
  EXPECT_THAT(ReadFile("logs/new/" + log.FileName().value()), MatchesRegex(header + "four\r\n"));
}

TEST(TransferLog, ReportsAFailureAndTriesAgain) {
  qvTLog log({}, LogPeriod::SingleFile, 0, "later/log");
  // A failure comes back as the errno value, whereas a stopped log gives -1. The log tries again
  // at the next write and needs no new start.
  EXPECT_EQ(log.Write("lost"), ENOENT);
  CreateDir("later");
  EXPECT_EQ(log.Write("kept"), 0);
  // The file is already longer than one byte, so any further write must fail.
  const FileSizeLimit fullDisk(1);
  EXPECT_EQ(log.Write("lost"), EFBIG);
}

class WorkerLog : public HTTPServerTest {
 protected:
  void LogFields(int fields) { server->TLog = QVTLOG().New("Test", LogPeriod::SingleFile, fields); }
  // The log from its list of fields on.
  std::string Logged() {
    EXPECT_TRUE(BecomesIdle());
    // Cuts off the header lines with their changing date.
    return std::string(text::Cut(ReadFile("trans.log"), "#Fields: ").after);
  }
};

TEST_F(WorkerLog, HasTwelveFieldsByDefault) {
  LogFields(LogField::Default);
  const Answer answer = Ask("GET /hello?a=%20b");
  // Bytes sent cover head and body together; bytes received are those of the whole request.
  const std::string sizes = std::to_string(answer.head.size() + answer.body.size()) + " " +
                            std::to_string(Request("GET /hello?a=%20b").size());
  EXPECT_THAT(Logged(),
              MatchesRegex("time c-ip cs-method cs-uri-stem cs-uri-query sc-status sc-win32-status sc-bytes "
                           "cs-bytes time-taken cs-version cs\\(Referer\\)\r\n"
                           "..:..:.. 127.0.0.1 GET /hello a=%20b 200 0 " +
                           sizes + " [0-9]+ HTTP/1.1 - \r\n"));
}

TEST_F(WorkerLog, CanNameTheServer) {
  // The fields are flags joined by OR, so their order here has no influence on the order in a
  // line.
  LogFields(LogField::SiteName | LogField::ComputerName | LogField::ServerIP | LogField::ServerPort |
            LogField::Host);
  Ask("GET /hello?");
  EXPECT_THAT(Logged(), EndsWith(text::Concat("\n", AppName(), " ", qvSocket::LocalName(), " 127.0.0.1 ",
                                              std::to_string(Port()), " test \r\n")));
}

TEST_F(WorkerLog, AClientCanNeitherForgeALineNorLeakItsSession) {
  LogFields(LogField::UserName | LogField::UriQuery | LogField::UserAgent | LogField::Cookie |
            LogField::Referer);
  // Line breaks, tabs and other control characters in the user name and agent turn into plus
  // signs, as spaces do, so one request stays one line. The session tag is found in any case and
  // even when escaped, as in %5Fsid, and its value is masked; x_SID is another name and stays. The
  // password after the colon is dropped.
  Ask("GET /hello?a=1&%5Fsid=1*23&x_SID=2",
      "Authorization: basic " + QVBASE64ENCODE("a b\r\nforged:secret") +
          "\r\nUser-Agent: a b\tc\x1b\r\nCookie: a=1; _SID=1%2A23; b=2\r\nReferer: /a b?_SID=1*23&c\r\n");
  EXPECT_THAT(
      Logged(),
      EndsWith("\na+b++forged a=1&%5Fsid=***&x_SID=2 a+b+c+ a=1;+_SID=***;+b=2 /a+b?_SID=***&c \r\n"));
  // Without a colon there is no telling a name from a password, so nothing of it is logged.
  Ask("GET /hello?", "Authorization: Basic " + QVBASE64ENCODE("secret") + "\r\n");
  EXPECT_THAT(Logged(), EndsWith("\n- - - - - \r\n"));
}

TEST_F(WorkerLog, HasEveryAnswerThatWasNotKeptOut) {
  LogFields(LogField::UriStem | LogField::Status | LogField::ErrorCode);
  server->MaxRequestLength = 1;
  server->MaxConnections = 1;
  // OPTIONS is kept out by this hook, and /quiet by its own function through NoLog.
  server->onLOG = [](qvHTTPThread& worker) { return worker.HTTPRequest.Command != "OPTIONS"; };
  RegisterFunction("WEB_QUIET", [] { Worker().NoLog = true; });
  RegisterFunction("WEB_FAIL", [] { throw std::runtime_error("failed"); });
  auto client = Connect();
  for (const char* line : {"POST /quiet", "OPTIONS /", "POST /hello", "POST /fail"})
    Exchange(client, Request(line));
  // A connection that sends no request leaves no line.
  Connect();
  // The body and its headers together exceed the limit, which the short requests before did not. A
  // refused request is logged too, with its error code.
  Ask("POST /large", "", std::string(1000, 'x'));
  EXPECT_THAT(Logged(), EndsWith("status \r\n/hello 200 0 \r\n/fail 500 0 \r\n/large 413 99003 \r\n"));
}

// curl sends "http://host//a.txt" with the target "//a.txt": a path, which names no host.
TEST_F(WorkerLog, APathMayBeginWithTwoSlashes) {
  LogFields(LogField::UriStem | LogField::UriQuery | LogField::Status);
  dir.Write("root/index.html", "index");
  dir.Write("root/a.txt", "a");
  dir.Write("root/sub/s.txt", "s");
  const std::string origin = "http://127.0.0.1:" + std::to_string(Port());
  const std::pair<const char*, const char*> cases[] = {{"//a.txt", "a"},
                                                       {"//sub/s.txt", "s"},
                                                       {"/sub//s.txt", "s"},
                                                       {"//hello?x=1", "hello"},
                                                       {"//", "index"}};
  for (const auto& [path, body] : cases) {
    // The first option makes curl ignore its configuration file, and --noproxy keeps a proxy set
    // in the environment out of the way.
    const Outcome curl = RunCommand({"curl", "-q", "-sS", "--noproxy", "*", origin + path});
    EXPECT_EQ(curl.status, 0);
    EXPECT_EQ(curl.output, body) << path;
  }
  EXPECT_EQ(Ask("GET http://test//a.txt").body, "a");  // an absolute URL stays one
  // The log keeps the path as it was sent, double slashes included, although the file was found
  // without them. Of the absolute URL the host is left out.
  EXPECT_THAT(Logged(), EndsWith("\r\n//a.txt - 200 \r\n//sub/s.txt - 200 \r\n/sub//s.txt - 200 \r\n"
                                 "//hello x=1 200 \r\n// - 200 \r\n//a.txt - 200 \r\n"));
}

}  // namespace
}  // namespace quorvel::test
