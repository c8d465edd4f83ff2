/*
 * Runs each test once over the client's own sockets and once over the WinInet transport, to pin
 * down what holds whichever is chosen. The fixture keeps one client with keep-alive on, together
 * with the servers that it talks to, and the tests send through Execute or Fetch and then look at
 * what the servers recorded. Where the two transports differ, in error codes and in the diagnostic
 * files, isOwn picks the expected result.
 */
#include <gmock/gmock.h>
#include <sys/socket.h>

#include <filesystem>
#include <future>

#include "quorvel/foundation/stream.hpp"
#include "quorvel/platform/socket_errors.hpp"

#include "scripts.hpp"
#include "support/fetch.hpp"
#include "support/files.hpp"
#include "support/host.hpp"
#include "support/process.hpp"
#include "support/sockets.hpp"

// What holds on either transport.

namespace quorvel::test {
namespace {

using namespace std::string_literals;
using namespace testing;

struct Transports : TestWithParam<int> {
  Transports() {
    client.Transport = GetParam();
    client.KeepAlive(true);
  }
  // The client goes first, since a server waits for its connection to end.
  ~Transports() override { client.Destroy(); }

  // The reference stays valid when further servers are added, because a deque does not move its
  // elements when it grows at the end.
  CannedServer& Serve(std::deque<std::string> answers = {Answer("ok")}) {
    return servers.emplace_back(std::move(answers));
  }
  bool isOwn() const { return GetParam() == HTTPTransport::Socket; }

  // CannedServer holds a mutex and hands its own address to its handler, so it has to be built in
  // place and must not move.
  std::deque<CannedServer> servers;
  qvHTTPClient client;
};

INSTANTIATE_TEST_SUITE_P(Both, Transports, Values(HTTPTransport::Socket, HTTPTransport::WinInet),
                         transportName);

TEST_P(Transports, EscapesInThePathSurvive) {
  auto& server = Serve();
  // Escapes stay as written and `..` is not resolved. In the second path the bytes above ASCII are
  // escaped and a percent sign that starts no escape becomes %25, so `%%41` is sent as `%25%41`.
  const std::pair<std::string, std::string> cases[] = {
      {"/a%2Fb%3f/../c%20d?e=%2F", "/a%2Fb%3f/../c%20d?e=%2F"},
      {"/caf\xC3\xA9/100%/%%41\r\n", "/caf%C3%A9/100%25/%25%41%0D%0A"},
  };
  for (const auto& [path, target] : cases) {
    EXPECT_EQ(Fetch(client, server.Url(path)), "ok");
    EXPECT_THAT(server.LastRequest(), StartsWith("GET " + target + " HTTP/1.1\r\n"));
  }

  // A path set by hand is escaped only when the request is written.
  client.TargetPath = "/by hand";
  EXPECT_EQ(Fetch(client), "ok");
  EXPECT_THAT(server.LastRequest(), StartsWith("GET /by%20hand "));
}

TEST_P(Transports, AsksTheHostOfTheURLForWhatTheURLNames) {
  auto& server = Serve();
  const std::string port = std::to_string(server.Port());
  const std::string authority = "127.0.0.1:" + port;
  // The URL, the start of the request line and the Host header expected for it. A bare `?` is
  // kept, a missing path becomes `/`, and a fragment is dropped. Credentials in the URL reach
  // neither Host nor an Authorization header.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"http://" + authority + "/hello?", "GET /hello? HTTP/1.1\r\n", authority},
      {authority + "/x?", "GET /x? ", authority},
      {authority, "GET / ", authority},
      {"http://" + authority + "?#top", "GET /? ", authority},
      {authority + "#top", "GET / ", authority},
      {"localhost:" + port + "/y?a=1", "GET /y?a=1 ", "localhost:" + port},
      {"http://user:pw@" + authority + "/z", "GET /z ", authority},
      {"user:pw@" + authority + "/z", "GET /z ", authority},
  };
  for (const auto& [url, line, host] : cases) {
    EXPECT_EQ(Fetch(client, url), "ok") << url;
    EXPECT_THAT(server.LastRequest(), AllOf(StartsWith(line), HasSubstr("\r\nHost: " + host + "\r\n"),
                                            Not(HasSubstr("Authorization"))))
        << url;
  }

  for (const std::string scheme : {"ftp", "file", "gopher"}) {
    EXPECT_FALSE(client.Execute(scheme + "://" + authority + "/"));
    EXPECT_EQ(client.ErrorSource, "Client: invalid URL");
    EXPECT_THAT(client.ErrorMessage(), HasSubstr("\"" + scheme + "\""));
  }
  // None of these may be taken for the usual port, nor for another.
  for (const std::string& wrong : {"0"s, "-1"s, "65616"s, "8o80"s, port + "x"}) {
    // 65616 is 65536 + 80 and would become 80 if cut to 16 bits, `8o80` would become 8 if reading
    // stopped at the letter, and the last one would reach the running server.
    EXPECT_FALSE(client.Execute("http://127.0.0.1:" + wrong + "/")) << wrong;
    EXPECT_EQ(client.ErrorSource, "Client: invalid URL");
    EXPECT_THAT(client.ErrorMessage(), HasSubstr("\"" + wrong + "\""));
  }
  // Only the URLs in the table arrived, so none of the refused ones was sent.
  EXPECT_THAT(server.Requests(), SizeIs(std::size(cases)));
}

TEST_P(Transports, KeepsAConnectionUntilTheServerOrTheTargetEndsIt) {
  // The server stays connected even after the second answer, so it is the client that has to act
  // on `Connection: close`.
  auto& server = Serve({Answer("1"), Answer("2", "200 OK", "Connection: close\r\n"), Answer("3")});
  EXPECT_EQ(Fetch(client, server.Url("/a")), "1");
  EXPECT_EQ(Fetch(client, server.Url("/b")), "2");
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(Fetch(client), "3");
  // The second answer ended the first connection, so the third request needed a new one.
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(Fetch(client, Serve({Answer("other")}).Url()), "other");
  EXPECT_EQ(Fetch(client, server.Url()), "3");
  // The request to the other server gave up the connection kept to this one, so coming back opens
  // a third.
  EXPECT_EQ(server.Connections(), 3);
}

TEST_P(Transports, ATargetThatIsSetByHandIsNotSentToTheLastServer) {
  auto& first = Serve({Answer("first")});
  auto& second = Serve({Answer("second")});
  EXPECT_EQ(Fetch(client, first.Url()), "first");
  // A connection to the first server is still open here, and the next request must not reuse it.
  client.TargetURI = second.Url();
  EXPECT_EQ(Fetch(client), "second");
  // Both servers are on the same host, so the port alone leads back to the first.
  client.TargetPort = first.Port();
  EXPECT_EQ(Fetch(client), "first");
}

TEST_P(Transports, SkipsInterimResponsesAndExpectsNoBodyAfterHEAD) {
  // Three interim answers arrive together with the final one and must be told apart within the
  // same data.
  auto& server =
      Serve({"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
             "HTTP/1.1 102 Processing\r\n\r\n" +
                 Answer("final"),
             "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n"});
  ASSERT_EQ(Fetch(client, server.Url()), "final");
  EXPECT_EQ(client.HTTPResponse->StatusCode, 200);
  // Link came with the 103 answer and must not be mixed into the headers of the final one.
  EXPECT_FALSE(client.HTTPResponse->GetHeader("Link"));
  // The answer announces 99 bytes and sends none, so a client that expected a body after HEAD
  // would wait for it.
  ASSERT_EQ(Fetch(client, {}, "HEAD"), "");
  EXPECT_EQ(client.HTTPResponse->ContentLength(), 99);
}

TEST_P(Transports, ItsOwnPayloadTakesThePlaceOfTheContent) {
  auto& server = Serve();
  client.Payload->SetFormat(PayloadFormat::Mixed).Add("attached");
  EXPECT_EQ(Fetch(client, server.Url(), {}, "passed"), "ok");
  EXPECT_THAT(server.LastRequest(), AllOf(StartsWith("POST"), HasSubstr("Content-Type: multipart/mixed"),
                                          HasSubstr("attached"), Not(HasSubstr("passed"))));
  // The multipart type was used for the request only; the client's own field keeps its default.
  EXPECT_EQ(client.MimeType, "text/plain");
}

TEST_P(Transports, AFileThatCannotBeReadIsNotSentAsAnEmptyBody) {
  auto& server = Serve();
  const TempDir dir;
  // The failure must come through as an error and not as a body of length 0. The empty file below,
  // which can be read, is sent without complaint.
  EXPECT_FALSE(client.Execute(server.Url(), "PUT", QVSTREAM().New(dir / "missing")));
  EXPECT_NE(client.ErrorSource, "");
  EXPECT_TRUE(client.Execute(server.Url(), "PUT", QVSTREAM().New(dir.Write("empty", ""))));
}

TEST_P(Transports, AMultipartAnswerIsAPayloadInMemoryAndAStreamInAFile) {
  const std::string type = "Content-Type: multipart/mixed; boundary=b\r\n";
  const std::string body = "--b\r\nContent-Type: text/plain\r\n\r\npart\r\n--b--\r\n";
  // The third body stops after 34 bytes, just behind the `p` of `part`, so it has no closing
  // boundary. Its Content-Length counts the same 34 bytes, so only the multipart structure is
  // incomplete.
  auto& server = Serve({Answer(body, "200 OK", type), Answer(body, "200 OK", type),
                        Answer(body.substr(0, 34), "200 OK", type)});

  ASSERT_TRUE(client.Execute(server.Url()));
  const auto payload = client.HTTPResponse->Content.As<qvPayload>();
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->GetPayload(1), "part");

  // With a file name the body goes to disk unparsed, and Content is a stream that keeps the type
  // with its boundary.
  ASSERT_TRUE(client.Execute({}, {}, {}, {}, "body"));
  const auto stream = client.HTTPResponse->Content.As<qvStream>();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->MimeType, "multipart/mixed; boundary=b");
  EXPECT_EQ(ReadFile("body"), body);

  EXPECT_FALSE(client.Execute());
}

TEST_P(Transports, ASilentServerRunsIntoTheTimeOut) {
  client.RecvTimeout(50);
  // The server is silent from the start in one case and after 2 of 5 body bytes in the other. It
  // keeps the connection open, so only the timeout can end the wait.
  for (const char* answer : {"", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab"}) {
    EXPECT_FALSE(client.Execute(Serve({answer}).Url()));
    EXPECT_EQ(client.ErrorCode, isOwn() ? WSAETIMEDOUT : InternetError::Timeout);
  }
}

TEST_P(Transports, AServerThatDoesNotReadRunsIntoTheTimeOut) {
  const RawListener deaf;
  client.SendTimeout(50);
  // The body of 64 MiB is more than the socket buffers take in, so the send stalls once they are
  // full.
  EXPECT_FALSE(
      client.Execute("http://127.0.0.1:" + std::to_string(deaf.Port()), "PUT", std::string(64 << 20, 'x')));
  EXPECT_EQ(client.ErrorCode, isOwn() ? WSAETIMEDOUT : InternetError::Timeout);
}

TEST_P(Transports, AFileThatCannotBeCreatedLeavesNoAnswerForTheNextRequest) {
  auto& server = Serve({Answer("first"), Answer("second"), Answer("third")});
  // Without a recorder the error is thrown. With one in place, as below, it is recorded and
  // Execute returns false.
  EXPECT_THROW(client.Execute(server.Url(), {}, {}, {}, "no/such/folder"), RuntimeError);
  {
    const ErrorRecorder recorder;
    EXPECT_FALSE(client.Execute({}, {}, {}, {}, "no/such/folder"));
    EXPECT_THAT(recorder.errors,
                ElementsAre(Field(&Error::description, StartsWith("Unable to create file"))));
  }
  // The two failed requests used up `first` and `second`. Getting `third` shows that no rest of
  // those answers was read as the reply to this request.
  EXPECT_EQ(Fetch(client), "third");
}

TEST_P(Transports, DiagnosticFilesAreForTheOwnerAndHideCredentials) {
  using std::filesystem::perms;
  auto& server = Serve({Answer("the answer")});
  // The file is there beforehand with the usual permissions, so the client has to narrow them and
  // not just create new files with the right ones.
  WriteFile("response.txt", "an older file, which anybody may read");
  client.LogResponse = true;
  client.SetAuthorization("user", "secret");
  ASSERT_TRUE(client.Execute(server.Url(), {}, "the question", {{"proxy-authorization", "Basic c2VjcmV0"}}));
  EXPECT_FALSE(client.HTTPResponse->ContentType());

  EXPECT_THAT(ReadFile("response.txt"), AllOf(StartsWith("HTTP/1.1 200 OK\r\n"), EndsWith("the answer")));
  // Only the client's own transport writes request.txt as well.
  ASSERT_THAT(ListDir("."), SizeIs(isOwn() ? 2 : 1));
  for (const std::string& name : ListDir(".")) {
    EXPECT_EQ(std::filesystem::status(name).permissions(), perms::owner_read | perms::owner_write) << name;
  }
  if (isOwn()) {
    // `Basic` must be missing altogether, which covers the proxy credentials passed as a header in
    // lower case too.
    EXPECT_THAT(ReadFile("request.txt"),
                AllOf(HasSubstr("\nAuthorization: ****"), Not(HasSubstr("Basic")), EndsWith("the question")));
  }
}

TEST_P(Transports, ACallbackMayCancelTheRequest) {
  auto& server = Serve({Answer(Noise(1 << 20))});
  for (const int fatal : {SocketEvent::Connected, SocketEvent::Sent, SocketEvent::Received}) {
    client.SetCallBack([this, fatal](int event, const Value&) {
      // Destroy runs inside Execute, which has to notice that its connection is gone and fail with
      // an error source. The next round then uses the same client again.
      if (event == fatal) client.Destroy();
    });
    EXPECT_FALSE(client.Execute(server.Url())) << fatal;
    EXPECT_THAT(client.ErrorSource, Not(IsEmpty()));
  }
}

TEST_P(Transports, DroppingTheClientClosesItsConnection) {
  auto& server = Serve();
  const std::size_t before = OpenDescriptors();
  {
    qvHTTPClient kept;
    kept.Transport = GetParam();
    kept.KeepAlive(true);
    // The response outlives the client that fetched it and must not keep that client's connection
    // open.
    client.HTTPResponse = kept.Execute(server.Url());
    EXPECT_GT(OpenDescriptors(), before);
  }
  // Both ends of the connection belong to this process, and the server closes its end on its own
  // thread, so the count may take a moment to fall.
  EXPECT_TRUE(Eventually([&] { return OpenDescriptors() == before; }));
}

TEST_P(Transports, ABodyOverTLSThatRunsToTheEndIsWholeOnlyWithACloseNotification) {
  const Certificates certificates;
  const ScopedEnv trust = certificates.TrustAsSystem();
  client.SetSSLContext(certificates.ClientContext());
  // Undoes the fixture's setting, since these bodies end with the connection.
  client.KeepAlive(false);
  const TempDir dir;
  const std::string file = dir.Path() + "/body";
  const std::string body = Noise(50000);
  // Neither head gives a length, so only the close notification tells a whole body from one that
  // was cut.
  for (const std::string head : {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n"}) {
    for (const bool notifies : {true, false}) {
      for (const bool toFile : {false, true}) {
        SCOPED_TRACE(head + (notifies ? "notified" : "cut") + (toFile ? ", to a file" : ""));
        const auto listener = Listener(certificates.ServerContext());
        auto served = std::async(std::launch::async, [&] {
          const auto server = listener->Accept();
          if (!server || !server->RecvLine("\r\n\r\n")) return;
          server->Send(head + body);
          // Cuts the connection below TLS before Close can send the notification.
          if (!notifies) shutdown(server->Handle(), SHUT_RDWR);
          server->Close();
        });
        const auto response =
            client.Execute("https://localhost:" + std::to_string(*listener->LocalPort()), {}, {}, {},
                           toFile ? std::optional<std::string_view>(file) : std::nullopt);
        served.get();
        ASSERT_EQ(response != nullptr, notifies) << client.ErrorSource << ": " << client.ErrorMessage();
        if (toFile) {
          // The path is shared by all rounds, so a cut answer must also remove what an earlier
          // round left there.
          EXPECT_EQ(FExists(file), notifies);
        }
        if (response) {
          EXPECT_TRUE((toFile ? ReadFile(file) : response->GetContentAsString()) == body);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::test
