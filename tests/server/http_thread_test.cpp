/*
 * Tests the HTTP worker over real connections: raw requests go in, and the status, headers, body
 * and end of the stream are compared. The tests cover the parsing of heads and chunks, pipelining,
 * hooks, failing handlers, size limits and time-outs. Hooks and limits are set before the first
 * connection, because connecting starts the server. Where a test expects the server to close, it
 * reads to the end of the stream, which also shows that nothing follows the answer.
 */
#include "quorvel/server/http_thread.hpp"

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "quorvel/foundation/error_log.hpp"
#include "quorvel/foundation/files.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/payload/payload.hpp"

#include "host/clock_control.hpp"
#include "server/fixture.hpp"

namespace quorvel::test {
namespace {

using HTTPWorker = HTTPServerTest;

// True if the server reads a request that is too large for the buffers on the way.
bool SendsLargeRequest(RawConnection& client, std::string_view headers = {}) {
  const int bufferSize = 65536;
  setsockopt(client.Descriptor(), SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  // The body is 1 MiB, sixteen times the send buffer asked for above, so Send cannot finish by
  // leaving it all in the client's system.
  return client.Send(Request("POST /hello", headers, std::string(1 << 20, 'x')));
}

TEST_F(HTTPWorker, AnswersPipelinedRequestsInOrder) {
  server->onPOST = [](qvHTTPThread& worker) { worker.HTTPResponse.Content = worker.HTTPRequest.Content; };
  auto client = Connect();
  // Five requests go out in one piece. The chunks of 2 and 3 bytes join to the word three. The
  // fourth request asks to close, so the fifth must stay unanswered.
  client.Send(Request("POST /", "", "one") + Request("GET /hello?") +
              Request("POST /", "Transfer-Encoding: chunked\r\n") + "2\r\nth\r\n3\r\nree\r\n0\r\n\r\n" +
              Request("POST /", "Connection: close\r\n", "four") + Request("GET /hello?"));
  for (const char* body : {"one", "hello", "three", "four"}) EXPECT_EQ(ReadAnswer(client).body, body);
  EXPECT_EQ(client.ReadToEnd(), "");
}

TEST_F(HTTPWorker, ClosesWhenTheRequestLeavesNoChoice) {
  // Some of these are served and others refused, but the connection ends after each. A keep-alive
  // under HTTP/1.0 is not honoured. A body passed to Request is refused beside the chunked header,
  // while the same bytes appended after the head are accepted.
  const std::pair<std::string, std::string> cases[] = {
      {"GET /hello? HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.0 200 OK"},
      {"GET /missing HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found"},
      {Request("GET /missing"), "HTTP/1.1 404 Not Found"},
      {Request("POST /hello", "Transfer-Encoding: chunked\r\n", "0\r\n\r\n"), "HTTP/1.1 400 Bad Request"},
      {Request("POST /hello", "Transfer-Encoding: chunked\r\nConnection: close\r\n") + "0\r\n\r\n",
       "HTTP/1.1 200 OK"},
      {"nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {Request("GET /hello?", "Name : value\r\n"), "HTTP/1.1 400 Bad Request"},
      {Request("POST /hello", "Content-Length: -1\r\n"), "HTTP/1.1 400 Bad Request"},
      {Request("POST /hello", "Transfer-Encoding: chunked\r\n") + "xyz\r\n", "HTTP/1.1 400 Bad Request"},
      {Request("GET /" + std::string(16384, 'a')), "HTTP/1.1 413 Request Entity Too Large"},
      // What a proxy in front may read otherwise: here the body would pass for the next request.
      {Request("POST /hello", std::string("Content\0-Length: 3\r\n", 21)) + "abc",
       "HTTP/1.1 400 Bad Request"},
      {Request("GET /hello?", "X: \x01\r\n"), "HTTP/1.1 400 Bad Request"},
      {"GET /hello?\x7f HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /hello? HTTP/9.9\r\n\r\n", "HTTP/1.1 505 HTTP Version not supported"},
      {"GET /hello? HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version not supported"},
      {"GET /hello? HTTP/0.9\r\n\r\n", "HTTP/1.1 505 HTTP Version not supported"},
      {Request("POST /hello", "Expect: the best\r\nContent-Length: 3\r\n"),
       "HTTP/1.1 417 Expectation Failed"},
      // Lines that end in a bare LF, which another reader in front may take otherwise.
      {"GET /hello? HTTP/1.1\nHost: test\n\n", "HTTP/1.1 200 OK"},
      {"POST /hello HTTP/1.1\nHost: test\nContent-Length: 3\n\nabc", "HTTP/1.1 200 OK"},
      {"GET /hello? HTTP/1.1\r\nHost: test\n\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& [request, statusLine] : cases) {
    SCOPED_TRACE(request.substr(0, 100));
    auto client = Connect();
    // The extra request at the end must get no answer. One would show that the server had gone on
    // reading after a request that ends the connection.
    const Answer answer = Exchange(client, request + Request("GET /hello?"));
    EXPECT_THAT(answer.head, StartsWith(statusLine));
    EXPECT_EQ(answer.Header("Connection"), "Close");
    EXPECT_EQ(client.ReadToEnd(), "");
  }
}

TEST_F(HTTPWorker, RefusesAHeadThatHTTPForbidsAndCloses) {
  // Request writes a Host line itself, so a second one is refused even with the same value. Two
  // hosts are refused under HTTP/1.0 as well, though it requires none. CONNECT with a host and a
  // port is well formed, so it gets 501 instead of 400. A chunk size must begin with a hexadecimal
  // digit and may have neither sign nor prefix.
  const std::pair<std::string, std::string> cases[] = {
      // A request of HTTP/1.1 names one host, and its target has the form that its method allows.
      {"GET /hello? HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {Request("GET /hello?", "Host: test\r\n"), "HTTP/1.1 400 Bad Request"},
      {Request("GET /hello?", "host: other\r\n"), "HTTP/1.1 400 Bad Request"},
      {"GET /hello? HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET /hello? HTTP/1.1\r\nHost: a b\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /hello? HTTP/1.1\r\nHost: a,b\r\nHost:\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /hello? HTTP/1.1\r\nHost: user@test\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /hello? HTTP/1.1\r\nHost: test:80x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /hello? HTTP/1.1\r\nHost: test/x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /hello? HTTP/1.1\r\nHost: [::1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /hello? HTTP/1.1\r\nHost: t%4\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {Request("GET hello?"), "HTTP/1.1 400 Bad Request"},
      {Request("GET small.txt"), "HTTP/1.1 400 Bad Request"},
      {Request("GET *"), "HTTP/1.1 400 Bad Request"},
      {Request("OPTIONS hello"), "HTTP/1.1 400 Bad Request"},
      {Request("CONNECT /hello?"), "HTTP/1.1 400 Bad Request"},
      {Request("CONNECT test"), "HTTP/1.1 400 Bad Request"},
      {Request("CONNECT test:"), "HTTP/1.1 400 Bad Request"},
      {Request("CONNECT :443"), "HTTP/1.1 400 Bad Request"},
      {Request("CONNECT test:443"), "HTTP/1.1 501 Not Implemented"},
      // A size that a proxy in front might read otherwise.
      {Request("POST /hello", "Transfer-Encoding: chunked\r\n") + " 5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {Request("POST /hello", "Transfer-Encoding: chunked\r\n") + "\t5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {Request("POST /hello", "Transfer-Encoding: chunked\r\n") + "5 x\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {Request("POST /hello", "Transfer-Encoding: chunked\r\n") + "+5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {Request("POST /hello", "Transfer-Encoding: chunked\r\n") + "0x5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& [request, statusLine] : cases) {
    SCOPED_TRACE(request.substr(0, 100));
    auto client = Connect();
    const Answer answer = Exchange(client, request);
    EXPECT_THAT(answer.head, StartsWith(statusLine));
    // Ends the test here if the server means to keep the connection, because the read to the end
    // below would then wait for a close.
    ASSERT_EQ(answer.Header("Connection"), "Close");
    EXPECT_EQ(client.ReadToEnd(), "");
  }
}

TEST_F(HTTPWorker, ServesEveryHeadThatHTTPAllows) {
  // The OPTIONS requests below reach this hook, and its body tells them from those that the
  // function answers.
  server->onInvalidCommand = [](qvHTTPThread& worker) { worker.HTTPResponse.Content = "other"; };
  // An empty Host is allowed, and a full URL as target may name another host than the header.
  // Chunk sizes are hexadecimal, with leading zeros, blanks behind them and extensions permitted:
  // 05 announces five bytes, and A the ten digits that follow.
  const std::pair<std::string, const char*> cases[] = {
      {"GET /hello? HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", "hello"},
      {"GET /hello? HTTP/1.1\r\nHOST:  Test.Example-1.org \r\n\r\n", "hello"},
      {"GET /hello? HTTP/1.1\r\nHost: [::1]:80\r\n\r\n", "hello"},
      {"GET /hello? HTTP/1.1\r\nHost: [v1.x]\r\n\r\n", "hello"},
      {"GET /hello? HTTP/1.1\r\nHost: xn--bcher-kva.example%2D1:\r\n\r\n", "hello"},
      {"GET /hello? HTTP/1.1\r\nHost:\r\n\r\n", "hello"},
      {"GET http://test/hello? HTTP/1.1\r\nHost: other\r\n\r\n", "hello"},
      {Request("OPTIONS *"), "other"},
      {Request("OPTIONS /hello"), "other"},
      {Request("POST /hello", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n", "hello"},
      {Request("POST /hello", "Transfer-Encoding: chunked\r\n") +
           "05 \t;a=b ; c\r\nhello\r\nA;x\r\n0123456789\r\n0\r\n\r\n",
       "hello"},
  };
  // One connection serves the whole list, so each request must be consumed to its last byte. A
  // remainder would spoil the next one.
  auto client = Connect();
  for (const auto& [request, body] : cases) {
    SCOPED_TRACE(request);
    const Answer answer = Exchange(client, request);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, body);
  }
  // HTTP/1.0 works with no Host or an empty one, and the server closes after the answer.
  for (const char* request : {"GET /hello? HTTP/1.0\r\n\r\n", "GET /hello? HTTP/1.0\r\nHost:\r\n\r\n",
                              "GET /hello? HTTP/1.0\n\n"}) {
    auto once = Connect();
    EXPECT_EQ(Exchange(once, request).body, "hello") << request;
    EXPECT_EQ(once.ReadToEnd(), "");
  }
}

TEST_F(HTTPWorker, RefusesWhatCannotBeHTTPAtOnce) {
  // Neither sequence contains a line end, so the refusal must come without waiting for a complete
  // line.
  for (const std::string bytes : {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", "\x80\x81\x82"}) {
    auto client = Connect();
    client.Send(bytes);
    const Answer answer = ReadAnswer(client);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.Header("Connection"), "Close");
  }
}

TEST_F(HTTPWorker, AsksForABodyOnlyWhenItCanTakeIt) {
  // One unit is 1000 bytes, and the head counts too. A body of 900 bytes still fits, while one of
  // 1000 exceeds the limit together with its head and is refused before it is sent.
  server->MaxRequestLength = 1;
  // The HTTP/1.0 client gets no interim answer but the final 200 at once.
  const std::pair<std::string, int> cases[] = {
      {Request("POST /hello", "Expect: 100-continue\r\nContent-Length: 900\r\n"), 100},
      {"POST /hello HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\nbody", 200},
      {Request("POST /hello", "Expect: 100-continue\r\nContent-Length: 1000\r\n"), 413},
  };
  for (const auto& [request, status] : cases) {
    auto client = Connect();
    client.Send(request);
    EXPECT_EQ(ReadHead(client).status, status) << request;
  }
}

TEST_F(HTTPWorker, AMalformedBodyOfPartsIsTheClientsFault) {
  const std::string log = dir / "errors.log";
  const std::string usual = ErrorLogFile();
  // Errors go to a fresh file for the length of this test, so its mere existence would show that
  // something was logged. The usual name is put back before the check.
  ErrorLogFile(log);
  // The zero bytes are part of the message. The strings are built with a count, because a plain
  // literal would end at the first of them.
  const std::string noVersion(12, '\0');
  const std::string noBegin = "\x08" + std::string(11, '\0');
  for (const auto& [type, body] : {std::pair("application/dime", noVersion),
                                   {"application/dime", noBegin},
                                   {"multipart/form-data; boundary=B", "--B\r\nbroken"}}) {
    const Answer answer = Ask("POST /hello", text::Concat("Content-Type: ", type, "\r\n"), body);
    EXPECT_EQ(answer.status, 400) << type;
    EXPECT_EQ(answer.body, "Malformed HTTP message");
  }
  ErrorLogFile(usual);
  EXPECT_FALSE(FExists(log));
}

TEST_F(HTTPWorker, AnEmptyAnswerSaysSo) {
  server->onGET = [](qvHTTPThread& worker) {
    worker.HTTPResponse.StatusCode = std::stoi(worker.GetVar("status").AsText());
    // Sending from inside the hook must give the same header as leaving the sending to the server.
    if (!worker.GetVar("early").isNil()) worker.HTTPResponse.Send();
  };
  auto client = Connect();
  for (const std::string query : {"200", "205", "302", "200&early=1", "204", "304"}) {
    client.Send(Request("GET /?status=" + query));
    const Answer answer = ReadHead(client);
    EXPECT_EQ(answer.status, std::stoi(query));
    // The statuses 204 and 304 carry no Content-Length at all, the others a 0. For the query with
    // early in it, the conversion to a number stops at the ampersand and yields 200.
    EXPECT_EQ(answer.Header("Content-Length").value_or("none"), query.ends_with("04") ? "none" : "0")
        << query;
  }
}

TEST_F(HTTPWorker, NoAnswerToHeadHasABody) {
  server->onNotFound = [](qvHTTPThread& worker) { worker.HTTPResponse.Content = "body"; };
  // Each path produces its answer in another way: by an exception, by SendBusy, as content, or in
  // pieces. Only /missing is let through, and so it reaches the hook for what is not found.
  server->FilterRequest = [](qvHTTPThread& worker) {
    const std::string& path = worker.HTTPRequest.Path();
    if (path == "/throw") throw std::runtime_error("body");
    if (path == "/busy") worker.SendBusy();
    if (path == "/text") worker.HTTPResponse.Content = "body";
    if (path == "/stream") {
      worker.HTTPResponse.ContentLength(4);
      // Sends the head alone, with the length set before it. The next call sends the body, which a
      // HEAD request must not receive.
      worker.Send();
      worker.Send("body");
    }
    return path == "/missing";
  };
  for (const std::string path : {"/throw", "/busy", "/text", "/stream", "/missing"}) {
    auto client = Connect();
    client.Send(Request("HEAD " + path, "Connection: close\r\n"));
    EXPECT_NE(ReadHead(client).status, 0) << path;
    EXPECT_EQ(client.ReadToEnd(), "") << path;
  }
}

TEST_F(HTTPWorker, AFilterOrAHandlerMayAnswerByItself) {
  server->FilterRequest = [](qvHTTPThread& worker) {
    // True lets the request go on to its handler. False ends it with what the filter has put into
    // the response, here a 403.
    if (worker.HTTPRequest.Authorization()) return true;
    worker.HTTPResponse.StatusCode = 403;
    return false;
  };
  server->onPOST = [](qvHTTPThread& worker) {
    // The text is a complete response, head included. It must go out as it is, with no second
    // answer from the server behind it.
    worker.Send("HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n");
    worker.Send("");
  };
  server->onPUT = [](qvHTTPThread& worker) { worker.SendBusy(); };
  auto client = Connect();
  // The same connection carries all three requests, so the 403 and the 202 leave it open. The busy
  // answer closes it.
  EXPECT_EQ(Exchange(client, Request("GET /hello?")).status, 403);
  EXPECT_EQ(Exchange(client, Request("POST /", "Authorization: yes\r\n")).status, 202);
  const Answer busy = Exchange(client, Request("PUT /", "Authorization: yes\r\n"));
  EXPECT_EQ(busy.status, 503);
  EXPECT_THAT(busy.body,
              StartsWith("<html><body><b>" + ProductIdentifier() + " server is temporarily busy!"));
  EXPECT_EQ(client.ReadToEnd(), "");
}

TEST_F(HTTPWorker, AnyFailureOfAHandlerGivesOne500) {
  RegisterFunction("WEB_STANDARD", [] { throw std::runtime_error("<broken>"); });
  // Throws something that is no exception class, so it has no message to show.
  RegisterFunction("WEB_NUMBER", [] { throw 7; });
  RegisterFunction("WEB_RAISE", [] { Raise(BaseError("raised")); });
  RegisterFunction("WEB_BREAK", [] { Break("own page"); });
  RegisterFunction("WEB_UNREADABLE", [] {
    const auto payload = QVPAYLOAD().New();
    payload->ChunkSize = 0;
    // The file does not exist, so the payload cannot deliver this part. That must end as a 500
    // like the other failures.
    payload->Add("missing file", PartKind::File);
    Worker().HTTPResponse.Content = payload;
  });
  const std::pair<std::string, std::string> cases[] = {{"standard", "&lt;broken&gt;"},
                                                       {"number", "Unknown exception"},
                                                       {"raise", "raised"},
                                                       {"break", "own page"},
                                                       {"unreadable", "cannot be read"}};
  // With room for a single connection, a failed worker that kept its place would lock out the next
  // client. The last request of the test relies on this as well.
  server->MaxConnections = 1;
  for (const auto& [name, text] : cases) {
    auto client = Connect();
    const Answer answer = Exchange(client, Request("POST /" + name));
    EXPECT_EQ(answer.status, 500) << name;
    EXPECT_THAT(answer.body, HasSubstr(text));
    EXPECT_EQ(client.ReadToEnd(), "");
  }
  EXPECT_THAT(ReadFile(ErrorLogFile()), HasSubstr("<broken>"));
  EXPECT_EQ(Ask("GET /hello?").body, "hello");
}

TEST_F(HTTPWorker, AnErrorHookMakesThePageUnlessItFailsToo) {
  // The path becomes the description of the error, and this is how the error hook tells the two
  // requests apart.
  server->onGET = [](qvHTTPThread& worker) { throw std::runtime_error(worker.HTTPRequest.Path()); };
  server->onHTTPError = [](const Error& error) {
    if (error.description == "/worse") throw 7;
    // Break makes its argument the page. If the hook throws instead, as for /worse, the built-in
    // page takes over.
    Break("sorry: " + error.description);
  };
  // Fails after each request too, and must not disturb the answer.
  server->atEnd = [] { throw 7; };
  EXPECT_EQ(Ask("GET /bad?").body, "sorry: /bad");
  EXPECT_THAT(Ask("GET /worse?").body, HasSubstr("Server Error:"));
}

TEST_F(HTTPWorker, NoSecondAnswerFollowsAPartOfOne) {
  // Announces 9 bytes and sends 4. The client would count whatever came next as the rest of the
  // body, so after the error the server can do no more than close.
  const std::string part = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\npart";
  server->onGET = [part](qvHTTPThread& worker) {
    worker.Send(part);
    if (worker.HTTPRequest.Path() == "/throw") throw std::runtime_error("late");
    worker.NotFound();
  };
  for (const std::string path : {"/throw?", "/missing?"}) {
    auto client = Connect();
    client.Send(Request("GET " + path));
    EXPECT_EQ(client.ReadToEnd(), part);
  }
}

TEST_F(HTTPWorker, TheSizeLimitCountsEachRequestExactly) {
  server->MaxRequestLength = 10;
  const auto ofSize = [](std::size_t size) {
    // Measures the head with a body of 1000 bytes, so that its length has four digits. The bodies
    // built from it have four digits too, about 10000 less the head, so the head keeps its size
    // and the total comes out exact.
    const std::size_t head = Request("POST /hello", "", std::string(1000, 'x')).size() - 1000;
    return Request("POST /hello", "", std::string(size - head, 'x'));
  };
  auto client = Connect();
  // All three arrive together, yet each is counted by itself: two at the limit pass, and one byte
  // more is refused.
  client.Send(ofSize(10000) + ofSize(10000) + ofSize(10001));
  EXPECT_EQ(ReadAnswer(client).status, 200);
  EXPECT_EQ(ReadAnswer(client).status, 200);
  const Answer refusal = ReadAnswer(client);
  EXPECT_EQ(refusal.status, 413);
  EXPECT_EQ(refusal.body, "Upload size limit exceeded!");
}

TEST_F(HTTPWorker, ARefusalReachesAClientThatIsStillSending) {
  server->MaxRequestLength = 10;
  // Both refusals are decided from the head, one for the size and one for the blank before the
  // colon, while a megabyte is still on its way. The server has to go on reading, or the client's
  // Send would fail and the answer could be lost.
  for (const auto& [headers, status] : {std::pair("", 413), {"Bad : header\r\n", 400}}) {
    auto client = Connect();
    EXPECT_TRUE(SendsLargeRequest(client, headers));
    EXPECT_EQ(ReadAnswer(client).status, status);
  }
}

TEST_F(HTTPWorker, AClientBeyondTheLimitIsNotResetAfterTheBusyAnswer) {
  // With no connection allowed, the first client already goes to the hook for too many. It reads
  // its answer before it sends anything, and its request must still be taken in.
  server->MaxConnections = 0;
  server->onMaxConnect = [](ServerWorker&) { Worker().SendBusy(); };
  auto client = Connect();
  EXPECT_EQ(ReadAnswer(client).status, 503);
  EXPECT_TRUE(SendsLargeRequest(client));
}

TEST_F(HTTPWorker, HooksSendTheResponseThroughAnyReference) {
  server->MaxConnections = 1;
  // The hook runs the request loop itself. Send is called through a base class reference here and
  // in the next hook, and both must send the HTTP response.
  server->onConnect = [](ServerWorker& worker) {
    while (Worker().HTTPRequest.Recv()) {
      Worker().HTTPResponse.Content = "worker";
      worker.Send();
    }
  };
  server->onMaxConnect = [](ServerWorker& worker) {
    Worker().HTTPResponse.Content = "socket";
    static_cast<qvSocket&>(worker).Send();
  };
  // Stays open and fills the only place, so that the next client goes to onMaxConnect.
  auto served = Connect();
  EXPECT_EQ(Exchange(served, Request("GET /")).body, "worker");
  auto refused = Connect();
  EXPECT_EQ(ReadAnswer(refused).body, "socket");
}

TEST_F(HTTPWorker, ASlowRequestIsRefusedAfterTwentySeconds) {
  server->MinRecvRate = 1;
  auto client = Connect();
  // The delays are in milliseconds and run on one connection: 5 seconds are tolerated, and 20
  // seconds plus one millisecond are not.
  for (const auto& [delay, status] : {std::pair(5'000, 200), {20'001, 408}}) {
    client.Send(Request("POST /hello", "Content-Length: 1\r\nExpect: 100-continue\r\n"));
    // The interim answer shows that the server is already waiting for the body. Moving the clock
    // earlier would not count against this request.
    ASSERT_EQ(ReadHead(client).status, 100);
    AdvanceClock(delay);
    EXPECT_EQ(Exchange(client, "x").status, status);
  }
  EXPECT_EQ(client.ReadToEnd(), "");
}

TEST_F(HTTPWorker, ASilentTlsClientFreesItsWorker) {
  // Makes a new server, so the time-outs and the hook have to be set after it.
  UseTls();
  server->RecvTimeout(3000);
  server->SendTimeout(500);
  server->onGET = [](qvHTTPThread& worker) { worker.HTTPResponse.Content = std::string(32 << 20, 'x'); };
  // The three clients stall at different points: before the handshake, before the request, and
  // while the answer is sent. The receive time-out has to end the first two and the send time-out
  // the third, whose 32 MiB do not fit into the socket buffers.
  const auto beforeHandshake = Connect();
  const auto beforeRequest = ConnectSecurely(*certificates, Port());
  const auto notReading = ConnectSecurely(*certificates, Port());
  notReading->Send(Request("GET /?"));
  EXPECT_TRUE(BecomesIdle());
}

// A client that takes nothing holds its worker for the send time-out once, and one that reads slowly gets
// all.
TEST_F(HTTPWorker, DropsAClientThatReadsNothingOnceTheSendTimeOutHasPassed) {
  using Clock = std::chrono::steady_clock;
  constexpr Milliseconds timeout = 1000;
  server->SendTimeout(timeout);
  server->SendBufferSize(8192);
  RegisterFunction("WEB_BIG", [] { Worker().HTTPResponse.Content = std::string(16 << 20, 'x'); });
  dir.Write("root/big.bin", std::string(16 << 20, 'x'));
  const std::string page = dir.Write("root/page.bin", Noise(512 << 10));

  auto slow = Connect();
  const int small = 8192;
  // A small receive buffer keeps the client's system from taking in much more than the client has
  // read.
  setsockopt(slow.Descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  slow.Send(Request("GET /page.bin", "Connection: close\r\n"));
  std::string received;
  // The initial x only gets the loop started. It is replaced before the first addition and never
  // becomes part of the received text.
  for (std::string piece = "x"; !piece.empty(); received += piece) {
    piece = slow.Read(8192);
    // 512 KiB in pieces of at most 8 KiB take 64 reads or more, at least 1280 ms with these
    // pauses. That is longer than the time-out, which therefore must not limit the transfer as a
    // whole.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(received.ends_with(ReadFile(page)));
  ASSERT_TRUE(BecomesIdle());

  // The same 16 MiB are sent once from a file and once from memory.
  for (const char* path : {"/big.bin", "/big?"}) {
    SCOPED_TRACE(path);
    auto silent = Connect();
    setsockopt(silent.Descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const auto start = Clock::now();
    silent.Send(Request(std::string("GET ") + path));
    // Waits until the server has taken the connection. Without this, the check for idleness could
    // succeed before the transfer had begun.
    ASSERT_TRUE(Eventually([&] { return server->ActiveConnections() == 1; }));
    ASSERT_TRUE(BecomesIdle());
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(held, timeout);
    EXPECT_LT(held, timeout * 19 / 10);  // a wait that started anew with each retry would take twice as long
  }
}

// A client that reads 4 KiB every 50 ms takes longer than the send time-out to drain a large share of the
// send buffer, which is when Linux reports room again, and still gets the whole file, plain and over TLS.
TEST_F(HTTPWorker, AClientThatReadsSlowlyGetsAWholeFile) {
  const std::string file = dir.Write("root/file.bin", Noise(1 << 20));
  constexpr int smallBuffer = 16 << 10;  // so that the client's system acknowledges its reads in small steps
  const auto readSlowly = [](const std::function<std::string()>& read) {
    std::string all;
    for (std::string piece = read(); !piece.empty(); piece = read()) {
      all += piece;
      // One MiB at 4 KiB a read takes at least 256 reads, or about 13 seconds. Within one send
      // time-out of 1000 ms the client takes about 80 KiB, less than half of the 192 KiB send
      // buffer.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return all;
  };
  const auto expectWhole = [&](const std::string& answer) {
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK"));
    // What follows the blank line must be as long as the file. The 4 stands for the two line ends
    // that close the head.
    EXPECT_EQ(answer.size() - answer.find("\r\n\r\n") - 4, ReadFile(file).size());
    EXPECT_TRUE(answer.ends_with(ReadFile(file)));
  };
  // Called once for each server, as the settings do not carry over to the one that UseTls makes.
  const auto serveSlowly = [&] {
    server->SendTimeout(1000);
    server->SendBufferSize(192 << 10);  // within what Linux grants by default
  };
  const std::string request = Request("GET /file.bin", "Connection: close\r\n");

  serveSlowly();
  auto plain = Connect();
  setsockopt(plain.Descriptor(), SOL_SOCKET, SO_RCVBUF, &smallBuffer, sizeof smallBuffer);
  plain.Send(request);
  expectWhole(readSlowly([&] { return plain.Read(4096); }));

  // The fixture destroys only the server it holds at the end, so this one has to be destroyed
  // before UseTls replaces it.
  server->Destroy();
  UseTls();
  serveSlowly();
  const auto secure = QVSOCKET().New();
  // Set before connecting, so that the small buffer holds from the first byte.
  secure->RecvBufferSize(smallBuffer);
  secure->SetSSLContext(certificates->ClientContext());
  ASSERT_TRUE(secure->Connect(loopback, Port())) << secure->ErrorMessage();
  secure->Send(request);
  // No value means the end or a failure. It becomes an empty piece, which ends the loop.
  expectWhole(readSlowly([&] { return secure->Recv(4096).value_or(""); }));
}

TEST_F(HTTPWorker, FindsVariablesInTheQueryAndInTheBody) {
  server->onPOST = [](qvHTTPThread& worker) {
    // Without a source the query wins over the body, but a name found only in the body is found as
    // well. With a source given, the other place is not searched, so field in the query is NIL.
    worker.HTTPResponse.Content =
        Var2Char(Array{worker.GetVar("both"), worker.GetVar("both", VarSource::Body), worker.GetVar("field"),
                       worker.GetVar("field", VarSource::Query), worker.GetCookie("flavour")});
  };
  const std::string headers = "Content-Type: application/X-WWW-Form-Urlencoded\r\nCookie: flavour=mint\r\n";
  EXPECT_EQ(Ask("POST /?both=query", headers, "both=body&field=a+b").body, "{query, body, a b, NIL, mint}");
  // The body looks like a form but is not declared as one, so nothing in it is found.
  EXPECT_EQ(Ask("POST /", "", "field=text").body, "{NIL, NIL, NIL, NIL, NIL}");
}

TEST_F(HTTPWorker, AConnectHookCanServeRequestsItself) {
  server->MaxRequestLength = 1;
  const std::string file = dir.Write("page.txt", "page");
  // The path is captured by copy, since the hook runs on a worker thread.
  server->onConnect = [file](ServerWorker&) {
    while (Worker().HTTPRequest.Recv()) Worker().SendFile(file);
  };
  auto client = Connect();
  EXPECT_EQ(Exchange(client, Request("GET /a")).body, "page");
  EXPECT_EQ(Exchange(client, Request("GET /b")).body, "page");
  // The body alone reaches the limit of 1000 bytes and the head takes it past. The client gets the
  // 413 instead of the file, though the hook holds no check of its own.
  EXPECT_EQ(Exchange(client, Request("POST /c", "", std::string(1000, 'x'))).status, 413);
}

}  // namespace
}  // namespace quorvel::test
