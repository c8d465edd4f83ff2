/*
 * Sends HTTP requests through WinInet to canned servers on the same machine and compares what the
 * server received with what the client reports. The first tests drive qvWinInet step by step, and
 * the later ones go through a qvHTTPClient that has WinInet as its transport. A server gets its
 * answers before the request, hands them out in order and repeats the last one. A ScriptedUser
 * answers login questions for as long as it lives. Whether the library can be loaded is state that
 * outlives a test, so the test that changes it also puts it back.
 */
#include "quorvel/client/wininet.hpp"

#include <gmock/gmock.h>

#include "quorvel/foundation/errors.hpp"
#include "quorvel/foundation/stream.hpp"

#include "platform/shared_library.hpp"
#include "scripts.hpp"
#include "support/dialogs.hpp"
#include "support/fetch.hpp"
#include "support/files.hpp"
#include "support/host.hpp"

namespace quorvel::test {
namespace {

using namespace testing;

const std::string failed = "Client: WinInet error";
// A test that gets "who?" back knows that the client stopped trying to log in and passed the
// refusal on as an ordinary answer.
const std::string challenge = Answer("who?", "401 Unauthorized", "WWW-Authenticate: Basic realm=\"r\"\r\n");

struct WinInetClient : qvHTTPClient {
  WinInetClient() { Transport = HTTPTransport::WinInet; }
};

// The url goes into the Location header just as given, so callers can pass a relative path or
// another scheme. A result of "moved" would mean that the redirect was not followed.
std::string RedirectTo(std::string_view url, std::string_view status = "302 Found") {
  return Answer("moved", status, text::Concat("Location: ", url, "\r\n"));
}

TEST(WinInet, GoesThroughItsStepsAndReportsThem) {
  // 3 << 20 is 3,145,728 bytes, so that receiving can take more than one read.
  const std::string body = Noise(3 << 20);
  CannedServer server({Answer(body, "201 Created", "content-type:  a/b\r\n")});
  std::vector<int> events;
  const auto inet = QVWININET().New();
  inet->SetCallBack([&](int event, const Value& value) {
    EXPECT_EQ(value.AsObject<qvWinInet>(), inet);
    // How often an event repeats depends on how the data is split up, so a run of equal events
    // counts once and only the order is compared.
    if (events.empty() || events.back() != event) events.push_back(event);
  });

  // Each step needs the one before it, and && stops at the first that fails.
  ASSERT_TRUE(inet->AttemptConnect() && inet->Open() && inet->Connect(loopback, server.Port()));
  ASSERT_TRUE(inet->HttpOpenRequest("PUT", "/x?a=1", "1.0", "http://from/"));
  EXPECT_TRUE(inet->HttpSetOption(InternetOption::ReceiveTimeout, 60000));
  EXPECT_EQ(inet->HttpQueryOption(InternetOption::ReceiveTimeout), 60000);
  ASSERT_TRUE(inet->HttpSendRequest("X-Mine: 1", "data"));
  // The server sees the version, referrer and header that were passed in, and the body directly
  // after the blank line. Nothing may be added that the caller did not ask for, such as an Accept
  // or a Content-Type.
  EXPECT_THAT(
      server.LastRequest(),
      AllOf(StartsWith("PUT /x?a=1 HTTP/1.0\r\n"), ContainsRegex("User-Agent: Quorvel/[0-9.]+ \\(Linux"),
            HasSubstr("Referer: http://from/\r\n"),
            HasSubstr("X-Mine: 1\r\nProxy-Connection: Keep-Alive\r\n"),
            Not(ContainsRegex("Accept|Content-Type|Expect")), EndsWith("\r\n\r\ndata")));

  EXPECT_EQ(inet->HttpQueryHeaders(HttpQuery::StatusCode), "201");
  // The answer writes this name in lower case with two blanks before the value, and neither may
  // show in the result.
  EXPECT_EQ(inet->HttpQueryHeaders(HttpQuery::ContentType), "a/b");
  EXPECT_FALSE(inet->HttpGetServerCert());
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of noise.
  EXPECT_TRUE(inet->HttpRecv().Text() == body);
  EXPECT_EQ(qvWinInet::GetLastError(), 0);
  EXPECT_FALSE(inet->Close().Connected());
  // Closing is reported before Connected and before Sent too, ahead of the test's own Close, so a
  // callback can't take it for the end of the session.
  EXPECT_THAT(events, ElementsAre(SocketEvent::Closing, SocketEvent::Connected, SocketEvent::Closing,
                                  SocketEvent::Sent, SocketEvent::Received, SocketEvent::Closing));
}

// Without Open no later step has a handle to work on, so each one fails and leaves InvalidHandle
// as the last error. A code without a text of its own gets a fallback with its number, which the
// failure test below uses to recognise missing texts.
TEST(WinInet, RefusesStepsOutOfOrderAndTextsThatWouldChangeTheRequest) {
  qvWinInet inet;
  EXPECT_FALSE(inet.Connect("a"));
  EXPECT_FALSE(inet.HttpOpenRequest());
  EXPECT_FALSE(inet.HttpSendRequest());
  EXPECT_EQ(inet.HttpRecv(), "");
  EXPECT_EQ(qvWinInet::ErrorMessage(), qvWinInet::ErrorMessage(InternetError::InvalidHandle));
  EXPECT_EQ(qvWinInet::ErrorMessage(4711), "WinInet error 4711");

  ASSERT_TRUE(inet.Open());
  // Each name would change the meaning of the address: a line break starts a new header, "@" turns
  // what precedes it into a user name, and "/" moves the rest into the path.
  for (const char* server : {"", "a\r\nb", "trusted@evil", "a/b"})
    EXPECT_FALSE(inet.Connect(server)) << server;
  ASSERT_TRUE(inet.Connect("a"));
  // With this verb the text would hold a complete request line before the real one.
  EXPECT_FALSE(inet.HttpOpenRequest("GET / HTTP/1.1\r\nX:"));
}

TEST(WinInet, ANamedProxyServesAllButTheBypassedHosts) {
  // The proxy refuses twice and ends the connection each time, so the client has to come back on a
  // new one before the third answer lets it through.
  const std::string demand =
      Answer("", "407 Who", "Proxy-Authenticate: Basic realm=\"r\"\r\nConnection: close\r\n");
  CannedServer proxy({demand, demand, Answer("by proxy")});
  CannedServer server({Answer("direct")});
  const ScriptedUser user(InternetAnswer{"user", "secret"});
  qvWinInet inet;
  // The named proxy is used even though the access type is Direct. Entries of the bypass list are
  // separated by semicolons, and the loopback host is among those it exempts.
  ASSERT_TRUE(inet.Open("agent", InternetAccess::Direct, proxy.Url(""), "*.example;<local>"));
  const auto get = [&](const char* host) {
    return inet.Connect(host, server.Port()) && inet.HttpOpenRequest() && inet.HttpSendRequest()
               ? inet.HttpRecv()
               : "failed";
  };
  // Names under .invalid never resolve, so this answer can only have come through the proxy.
  EXPECT_EQ(get("target.invalid"), "by proxy");
  // A request to a proxy carries the whole URL in its first line. The login is the Base64 form of
  // "user:secret", as the scripted user gave it.
  EXPECT_THAT(proxy.LastRequest(), AllOf(StartsWith("GET http://target.invalid:"),
                                         HasSubstr("Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=")));
  EXPECT_EQ(get(loopback), "direct");
}

TEST(WinInet, AMissingLibraryIsError700AndAReleasedOneIsBoundAgain) {
  CannedServer server;
  WinInetClient open;
  // The connection stays open after the first answer, so the library is released while the client
  // may still hold it.
  open.KeepAlive(true);
  EXPECT_EQ(Fetch(open, server.Url()), "ok");
  EXPECT_THAT(qvWinInet::DllVersion(), Optional(MatchesRegex("[0-9]+\\.[0-9]+")));
  __WININETCLOSE();
  EXPECT_FALSE(qvWinInet::DllVersion());
  // The client must recover from the release without being told, by binding the library again.
  EXPECT_EQ(Fetch(open), "ok");
  open.Destroy();

  platform::SetLibraryMissing("WININET.DLL", true);
  // With a recorder alive the raised error is collected instead of thrown, so Fetch can return its
  // text.
  const ErrorRecorder recorder;
  EXPECT_EQ(Fetch(open), "Client: no connection");
  platform::SetLibraryMissing("WININET.DLL", false);
  ASSERT_THAT(recorder.errors, SizeIs(1));
  EXPECT_EQ(recorder.errors[0].subCode, LibraryError::DllLoad);
  EXPECT_THAT(recorder.errors[0].description, HasSubstr("WININET.DLL"));
  EXPECT_EQ(Fetch(open), "ok");
}

TEST(WinInetTransport, WritesCallerHeadersOnOneLineEach) {
  CannedServer server;
  WinInetClient client;
  const auto document = QVSTREAM().New("document.xml");
  // The stream only names the file, so its content has to be on disk before the request sends it.
  WriteFile(document->Name, "<a/>");
  // An empty value is sent as two quotes, and a header with no value is left out. CR and LF each
  // become a blank, so "a\r\nInjected: 1" stays one header with two blanks in it. The caller's
  // user-agent replaces the built-in one, whatever the case of its name.
  EXPECT_EQ(Fetch(client, server.Url(), {}, document,
                  {{"X-Empty", ""}, {"X-None", {}}, {"X-Text", "a\r\nInjected: 1"}, {"user-agent", "mine"}}),
            "ok");
  EXPECT_THAT(server.LastRequest(),
              AllOf(HasSubstr("Content-Type: " + document->MimeType + "\r\n"), HasSubstr("X-Empty: \"\"\r\n"),
                    HasSubstr("X-Text: a  Injected: 1\r\n"), HasSubstr("user-agent: mine\r\n"),
                    Not(ContainsRegex("X-None|Quorvel")), EndsWith("<a/>")));
  EXPECT_EQ(client.MimeType, document->MimeType);
}

TEST(WinInetTransport, ALongHeadArrivesWholeAndATrailerIsNoPartOfIt) {
  const std::string value(20000, 'v');
  // The chunk of size 2 holds "ok" and the chunk of size 0 ends the body. X-Late follows that, so
  // it is a trailer and must not turn up among the response headers.
  CannedServer server({"HTTP/1.1 200 OK\r\nX-Long: " + value +
                       "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Late: 1\r\n\r\n"});
  WinInetClient client;
  ASSERT_EQ(Fetch(client, server.Url()), "ok");
  EXPECT_EQ(client.HTTPResponse->GetHeader("X-Long"), value);
  EXPECT_FALSE(client.HTTPResponse->GetHeader("X-Late"));
}

TEST(WinInetTransport, AFailureHasItsCodeAndLeavesNoFile) {
  // Each line adds 1,010 bytes, so the loop stops after 397 lines at 400,987 bytes. The case below
  // closes this head properly, which leaves its length as the only reason to refuse it.
  std::string endlessHead = "HTTP/1.1 200 OK\r\n";
  while (endlessHead.size() < 400'000) endlessHead += "X-More: " + std::string(1000, 'x') + "\r\n";
  // The first four heads are absent, not HTTP, cut off and too long. Then come a body with 2 of
  // its 5 promised bytes, one too large for the disk limit, and redirects to another scheme, to
  // themselves without end, and to a port where nobody listens.
  const std::pair<std::string, int> cases[] = {
      {"", InternetError::InvalidServerResponse},
      {"no HTTP at all\r\n\r\n", InternetError::InvalidServerResponse},
      {"HTTP/1.1 200 OK\r\nX-Cut: sh", InternetError::InvalidServerResponse},
      {endlessHead + "\r\n", InternetError::InvalidServerResponse},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", InternetError::ConnectionAborted},
      {Answer(std::string(5000, 'x')), InternetError::WriteFault},
      {RedirectTo("file:///etc/passwd"), InternetError::RedirectFailed},
      {RedirectTo("/again"), InternetError::RedirectFailed},
      {RedirectTo("http://127.0.0.1:" + std::to_string(ReservePort())), InternetError::CannotConnect},
  };
  WinInetClient client;
  for (const auto& [answer, code] : cases) {
    // The server hangs up after its answer, so that a short one ends there instead of leaving the
    // client waiting for the rest.
    CannedServer server({answer + CannedServer::hangUp});
    {
      // Files may grow to 1000 bytes only while the request runs, which makes the 5000-byte body
      // fail on writing. The block ends the limit before the checks.
      const FileSizeLimit fullDisk(1000);
      client.Execute(server.Url(), {}, {}, {}, "body");
    }
    EXPECT_FALSE(client.HTTPResponse);
    EXPECT_EQ(client.ErrorSource, failed);
    EXPECT_EQ(client.ErrorCode, code) << answer.substr(0, 60);
    EXPECT_THAT(client.ErrorMessage(), Not(HasSubstr("WinInet error")));
    // A partly received body must not stay behind on disk.
    EXPECT_THAT(ListDir("."), IsEmpty());
  }

  // The same client has to work again after all these failures, with its error code back at 0.
  CannedServer server;
  EXPECT_EQ(Fetch(client, server.Url()), "ok");
  EXPECT_EQ(client.ErrorCode, 0);
}

TEST(WinInetTransport, ARedirectKeepsOrDropsTheBodyAsItsStatusSays) {
  // Verb, status and the verb expected next: 302 turns POST into GET but leaves PUT alone, 303
  // turns PUT into GET, and 307 keeps POST.
  const std::tuple<const char*, const char*, const char*> cases[] = {{"POST", "302 Found", "GET"},
                                                                     {"PUT", "302 Found", "PUT"},
                                                                     {"PUT", "303 See", "GET"},
                                                                     {"POST", "307 Go", "POST"}};
  for (const auto& [verb, status, nextVerb] : cases) {
    // Taken from "/a/old", the relative "../new" leads to "/new".
    CannedServer server({RedirectTo("../new", status), Answer("ok")});
    WinInetClient client;
    EXPECT_EQ(Fetch(client, server.Url("/a/old"), verb, "data"), "ok");
    const std::string request = server.LastRequest();
    EXPECT_THAT(request, StartsWith(text::Concat(nextVerb, " /new ")));
    // Body and Content- headers go together: both are sent again unless the verb became GET, when
    // neither may remain.
    EXPECT_EQ(request.ends_with("data"), !request.starts_with("GET"));
    EXPECT_EQ(text::Contains(request, "Content-"), !request.starts_with("GET"));
    EXPECT_EQ(server.Connections(), 1);
  }
}

TEST(WinInetTransport, CredentialsGoToTheFirstHostOnly) {
  CannedServer other({challenge});
  // The second server is built first because its address goes into this redirect.
  CannedServer first({challenge, RedirectTo(other.Url())});
  const ScriptedUser user(InternetAnswer{"user", "secret"});
  WinInetClient client;
  client.SetAuthorization("user", "secret");
  EXPECT_EQ(Fetch(client, first.Url(), {}, {}, {{"Cookie", "id=1"}}), "who?");
  EXPECT_THAT(first.Requests(),
              ElementsAre(Not(HasSubstr("Authorization")), HasSubstr("Basic dXNlcjpzZWNyZXQ=")));
  // Headers that the caller wrote must be dropped at the second host as well, in either spelling.
  const VariableList tokens = {{"authorization", "Bearer token"}, {"Proxy-Authorization", "Bearer token"}};
  EXPECT_EQ(Fetch(client, {}, {}, {}, tokens), "who?");
  // One request came from each Fetch. The pattern leaves out the first letter so that it finds
  // both "Authorization" and "authorization".
  EXPECT_THAT(other.Requests(), AllOf(SizeIs(2), Each(Not(ContainsRegex("uthorization|Cookie")))));
  EXPECT_THAT(user.Asked(), IsEmpty());
}

TEST(WinInetTransport, AsksTheUserForALoginABoundedNumberOfTimes) {
  CannedServer server({challenge});
  WinInetClient client;
  // With nobody to ask, the refusal is the result after a single request.
  EXPECT_EQ(Fetch(client, server.Url()), "who?");
  EXPECT_THAT(server.Requests(), SizeIs(1));

  // This user gives the same wrong password each time, so only a limit in the client can end the
  // exchange.
  const ScriptedUser stubborn(InternetAnswer{"user", "wrong"});
  EXPECT_EQ(Fetch(client), "who?");
  EXPECT_THAT(stubborn.Asked(), AllOf(SizeIs(AllOf(Gt(1), Lt(20))), Each(401)));
}

}  // namespace
}  // namespace quorvel::test
