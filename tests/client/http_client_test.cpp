/*
 * Drives qvHTTPClient over loopback connections and checks the bytes it sends, the answers it
 * accepts and the errors it reports. Most tests start a CannedServer, which plays back scripted
 * answers and records the requests, and send through Fetch, which gives the body of the answer or,
 * on failure, the error source. A client keeps its target between calls, so a Fetch without a URL
 * repeats the last one. Where a test has both, the server is declared before the client, so that
 * the client and its connection go first at the end of the scope.
 */
#include "quorvel/client/http_client.hpp"

#include <gmock/gmock.h>
#include <sys/socket.h>

#include <future>

#include "quorvel/foundation/version.hpp"
#include "quorvel/platform/socket_errors.hpp"

#include "scripts.hpp"
#include "support/fetch.hpp"
#include "support/files.hpp"
#include "support/sockets.hpp"

namespace quorvel::test {
namespace {

using namespace testing;

std::string Authority(int port) { return "127.0.0.1:" + std::to_string(port); }

TEST(HTTPClient, WritesItsHeadersInOrderAndLetsTheCallerChangeThem) {
  CannedServer server;
  qvHTTPClient client;
  // Without a password the credentials are still `user:`, colon included, which is what dXNlcjo=
  // encodes.
  client.SetAuthorization("user");
  // No method is given, so the body makes this a POST. The fragment `#top` stays behind, while the
  // escape %26 travels as written.
  EXPECT_EQ(Fetch(client, server.Url("/a?x=1&y=%26#top"), {}, "hello"), "ok");
  // The whole request is compared, so an added, missing or moved header fails the test.
  EXPECT_EQ(
      server.LastRequest(),
      "POST /a?x=1&y=%26 HTTP/1.1\r\nUser-Agent: " + ProductIdentifier() +
          "\r\nAccept: */*\r\nConnection: Close\r\nCache-Control: no-cache\r\nHost: " +
          Authority(server.Port()) +
          "\r\nContent-Type: text/plain\r\nAuthorization: Basic dXNlcjo=\r\nContent-Length: 5\r\n\r\nhello");

  // Reset drops the credentials but not the target: the next request names no URL and still asks
  // for the same path.
  client.Reset();
  // Header names match in any case: an empty value for `cache-control` removes the default
  // Cache-Control, `Accept` replaces the default, and a number is written out as text.
  EXPECT_EQ(Fetch(client, {}, {}, "", {{"cache-control", {}}, {"Accept", "text/xml"}, {"X-Count", 3}}), "ok");
  EXPECT_THAT(server.LastRequest(),
              AllOf(StartsWith("GET /a?x=1&y=%26 "), HasSubstr("Accept: text/xml\r\n"),
                    HasSubstr("X-Count: 3\r\n"), Not(ContainsRegex("Cache-Control|Content-|Authorization"))));
}

TEST(HTTPClient, SplitsEachURLAfresh) {
  // Runs ParseURL by itself and joins the fields that it sets, so the split shows without a
  // connection. One probe serves all the cases, so a part left over from an earlier URL would turn
  // up in a later result.
  struct Probe : qvHTTPClient {
    std::string Target(const RequestURL& url) {
      ParseURL(url);
      return text::Concat(TargetScheme, " ", TargetHost, " ", std::to_string(TargetPort), " ", TargetPath,
                          " ", TargetQuery);
    }
  } client;
  EXPECT_EQ(client.Target({}), "http localhost 80 / ");
  // The scheme is put in lower case and the path is unescaped, but the query keeps its escapes.
  EXPECT_EQ(client.Target("HTTP://a:8080/x%20y?q=%20"), "http a 8080 /x y q=%20");
  EXPECT_EQ(client.Target("http://a"), "http a 80 / ");
  EXPECT_EQ(client.Target("https://a"), "https a 443 / ");
  EXPECT_EQ(client.Target("ws://a"), "ws a 80 / ");
  EXPECT_EQ(client.Target("wss://a"), "wss a 443 / ");
  // The port is 2^32 + 80. Wrapped to 32 bits it would pass for port 80; instead it is held at the
  // largest int, which no connection can use.
  EXPECT_EQ(client.Target("http://a:4294967376"), "http a 2147483647 / ");
  // What stands before the colon is a host here, not a scheme, because a port follows.
  EXPECT_EQ(client.Target("a:8080/x?"), "http a 8080 /x ");
  EXPECT_EQ(client.Target("a.b/x"), "http a.b 80 /x ");
  EXPECT_EQ(client.Target("u:p@a:81"), "http a 81 / ");
  EXPECT_EQ(client.Target("http://u%40v:p%3A@a:82/"), "http a 82 / ");
  // Escapes are decoded only after the split, so %40 and %3A end up inside the host and separate
  // neither credentials nor a port. The port therefore stays at 80.
  EXPECT_EQ(client.Target("http://b%40a%3A83/"), "http b@a:83 80 / ");
  // The colons within the brackets belong to the address; only the one after them starts a port.
  EXPECT_EQ(client.Target("http://[::1]:8080/x"), "http [::1] 8080 /x ");
  EXPECT_EQ(client.Target("[::1]/x"), "http [::1] 80 /x ");
  EXPECT_EQ(client.Target("/x"), "http localhost 80 /x ");
  EXPECT_EQ(client.Target("mailto:a"), "mailto localhost 80 a ");

  // The same URI object is passed twice and changed in between, so the second split has to read
  // its current state.
  const auto uri = QVURI().New("http://b/list");
  EXPECT_EQ(client.Target(uri), "http b 80 /list ");
  uri->SetVar("page", 2);
  EXPECT_EQ(client.Target(uri), "http b 80 /list page=2");

  // A proxy without a port gets 80, or 443 once the client has a TLS context, as the later call
  // shows.
  EXPECT_EQ(client.SetProxy(" p ").ProxyPort, 80);
  // A URL without a scheme goes to http until a context is set and to https from then on. Taking
  // the context away again does not lead back to http, as the last line of this test shows.
  EXPECT_EQ(client.Target("//a/x"), "http a 80 /x ");
  client.SetSSLContext(QVSSLCONTEXT().New(SSLMethod::Client));
  EXPECT_EQ(client.Target("//a/x"), "https a 443 /x ");
  EXPECT_EQ(client.SetProxy(" p ").ProxyPort, 443);
  EXPECT_EQ(client.ProxyHost, "p");
  client.SetSSLContext(nullptr);
  EXPECT_EQ(client.Target("//a/x"), "https a 443 /x ");
}

TEST(HTTPClient, ReturnsARedirectAsItIs) {
  CannedServer server({Answer("", "302 Found", "Location: /elsewhere\r\n")});
  qvHTTPClient client;
  ASSERT_TRUE(client.Execute(server.Url()));
  EXPECT_EQ(client.HTTPResponse->Location(), "/elsewhere");
  // The server gives its last answer again and again, so a client that followed the redirect would
  // show up here with more than one request.
  EXPECT_THAT(server.Requests(), SizeIs(1));
}

TEST(HTTPClient, Version10EndsKeepAliveForGood) {
  CannedServer server;
  qvHTTPClient client;
  client.KeepAlive(true);
  // Keep-alive is already on at this point. Sending under 1.0 switches it off, and going back to
  // 1.1 below does not switch it on again.
  client.HTTPVersion = "1.0";
  EXPECT_EQ(Fetch(client, server.Url()), "ok");
  client.HTTPVersion = "1.1";
  EXPECT_EQ(Fetch(client), "ok");
  EXPECT_THAT(server.Requests(), Each(HasSubstr("Connection: Close")));
  EXPECT_FALSE(client.Socket);
}

TEST(HTTPClient, ANewContextLeavesAPlainConnectionAlone) {
  CannedServer server;
  qvHTTPClient client;
  client.KeepAlive(true);
  EXPECT_EQ(Fetch(client, server.Url()), "ok");
  client.SetSSLContext(QVSSLCONTEXT().New(SSLMethod::Client));
  EXPECT_EQ(Fetch(client), "ok");
  // Both requests travelled over one connection, so setting the context did not close the kept
  // one.
  EXPECT_EQ(server.Connections(), 1);
}

TEST(HTTPClient, NamesTheStepThatFailed) {
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  std::string endless;
  // So many interim answers that the client gives up before it gets to the final answer, `late`,
  // that follows them.
  for (int i = 0; i < 200; ++i) endless += "HTTP/1.1 102 Processing\r\n\r\n";
  // What the server sends before it hangs up, then the error source and the message expected for
  // it. The answers with the status codes 2000 and 20 are otherwise well formed, so it is the
  // number of digits that gets them refused.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"", "Server: no response", "the server closed the connection before any answer"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", "Server: no response",
       "the server closed the connection before the end of its answer"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "Server: no response",
       "the server sent no HTTP answer that can be read"},
      {"HTTP/1.1 2000 OK\r\nContent-Length: 2\r\n\r\nok", "Server: no response",
       "the server sent no HTTP answer that can be read"},
      {"HTTP/1.1 20 OK\r\nContent-Length: 2\r\n\r\nok", "Server: no response",
       "the server sent no HTTP answer that can be read"},
      {interim, "Client: recv error 100 (no final response)",
       "the server closed the connection after an interim answer"},
      {endless + Answer("late"), "Client: recv error 100 (no final response)",
       "the server sent only interim answers"},
  };
  for (const auto& [answer, source, reason] : cases) {
    CannedServer server({answer + CannedServer::hangUp});
    qvHTTPClient client;
    // With keep-alive on, an empty Socket after the request shows that the failure closed the
    // connection.
    client.KeepAlive(true);
    EXPECT_EQ(Fetch(client, server.Url()), source);
    // No system call failed, so the code stays 0 and the message alone tells the reason.
    EXPECT_EQ(client.ErrorCode, 0);
    EXPECT_EQ(client.ErrorMessage(), reason);
    EXPECT_FALSE(client.Socket);
  }

  qvHTTPClient client;
  // Nothing listens on the reserved port, so the system refuses the connection, and its code and
  // text are passed on.
  EXPECT_EQ(Fetch(client, "http://" + Authority(ReservePort())), "Client: no connection");
  EXPECT_EQ(client.ErrorCode, WSAECONNREFUSED);
  EXPECT_EQ(client.ErrorMessage(), qvSocket::ErrorText(WSAECONNREFUSED));
  client.SetProxy(loopback, ReservePort());
  // The target is still the one from the request before. Only the proxy is new, and the error
  // source now names it.
  EXPECT_EQ(Fetch(client), "Client: no connection to proxy");
}

TEST(HTTPClient, ReadsAnAnswerWhoseLinesEndInBareLineFeeds) {
  // The blank line that ends the head is a bare line feed too, so a search for CR LF CR LF alone
  // would never find the body.
  CannedServer server({"HTTP/1.1 404 Gone\nContent-Length: 2\nX-A: b\n\nno"});
  qvHTTPClient client;
  const auto response = client.Execute(server.Url());
  ASSERT_TRUE(response) << client.ErrorMessage();
  // An error status is still an answer: Execute returns it rather than null.
  EXPECT_EQ(response->StatusCode, 404);
  EXPECT_EQ(response->GetHeader("X-A"), "b");
  EXPECT_EQ(response->GetContentAsString(), "no");
}

TEST(HTTPClient, AFirstRequestWithoutAURLGoesNowhere) {
  for (const RequestURL& url : {RequestURL(), RequestURL(""), RequestURL(" ")}) {
    qvHTTPClient client;
    EXPECT_FALSE(client.Execute(url));
    EXPECT_EQ(client.ErrorSource, "Client: invalid URL");
    EXPECT_EQ(client.ErrorCode, WSAEINVAL);
    EXPECT_FALSE(client.Socket);  // so no connection was tried, to port 80 or any other
  }

  // Later requests without one, or with a blank one, go where the first went.
  CannedServer server;
  qvHTTPClient client;
  EXPECT_EQ(Fetch(client, server.Url("/first")), "ok");
  // The missing URL comes round again at the end to show that neither the empty nor the blank one
  // has replaced the target that was kept.
  for (const RequestURL& url : {RequestURL(), RequestURL(""), RequestURL(" "), RequestURL()}) {
    EXPECT_EQ(Fetch(client, url), "ok") << url.Text();
    EXPECT_THAT(server.LastRequest(), StartsWith("GET /first HTTP/1.1\r\n")) << url.Text();
  }
  // One request to set the target and four that reuse it.
  EXPECT_EQ(server.Requests().size(), 5U);
}

TEST(HTTPClient, ALineEndOrBlankInTheQueryStaysInsideTheTarget) {
  CannedServer server;
  const auto uri = QVURI().New("http://" + Authority(server.Port()) + "/ab");
  uri->Query("q=1 \x01\x7f");
  // Control characters in a query are sent as escapes, so CR LF becomes %0D%0A. Escapes that are
  // already there stay as written, lower case included, and so do `+`, `|`, `^` and `~`.
  const std::pair<RequestURL, std::string> cases[] = {
      {server.Url("/ab?q=1\r\nX-Inj:2"), "GET /ab?q=1%0D%0AX-Inj:2 HTTP/1.1\r\n"},
      {server.Url("/ab?q=%0d%0a&r=a+b&s=%7C|^~"), "GET /ab?q=%0d%0a&r=a+b&s=%7C|^~ HTTP/1.1\r\n"},
      {server.Url("/ab?\tq=\x1f"), "GET /ab?%09q=%1F HTTP/1.1\r\n"},
      {uri, "GET /ab?q=1%01%7F HTTP/1.1\r\n"},
  };
  for (const auto& [url, requestLine] : cases) {
    qvHTTPClient client;
    EXPECT_EQ(Fetch(client, url), "ok");
    EXPECT_THAT(server.LastRequest(), StartsWith(requestLine));
    // The text may appear within the request line, but not at the start of a line, where it would
    // be a header.
    EXPECT_THAT(server.LastRequest(), Not(HasSubstr("\nX-Inj")));
  }
}

TEST(HTTPClient, ABodyOverTLSIsWholeOnlyWhenItsEndIsKnown) {
  const Certificates certificates;
  const TempDir dir;
  const std::string body = Noise(50000);
  const std::string file = dir.Path() + "/body";
  struct Case {
    std::string head;
    bool notifies;  // the server ends with TLS's close notification, rather than as if cut on the way
    bool whole;
  };
  // Neither this head nor the next gives a length, so the body runs until the connection ends.
  const std::string toEnd = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  const std::string toEnd10 = "HTTP/1.0 200 OK\r\n\r\n";
  // Promises 60000 bytes where 50000 follow, so the body is short however the connection ends.
  const std::string longer = "HTTP/1.1 200 OK\r\nContent-Length: 60000\r\n\r\n";
  for (const Case& each :
       {Case{toEnd, true, true}, Case{toEnd10, true, true}, Case{toEnd, false, false},
        Case{toEnd10, false, false}, Case{longer, true, false}, Case{longer, false, false}}) {
    for (const bool toFile : {false, true}) {
      SCOPED_TRACE(each.head + (each.notifies ? "notified" : "cut") + (toFile ? ", to a file" : ""));
      const auto listener = Listener(certificates.ServerContext());
      // The server needs a thread of its own, since Execute blocks until the answer has ended.
      auto served = std::async(std::launch::async, [&] {
        const auto server = listener->Accept();
        if (!server || !server->RecvLine("\r\n\r\n")) return;
        server->Send(each.head + body);
        // Ends the TCP connection beneath TLS, so the close notification that Close would send can
        // no longer reach the client.
        if (!each.notifies) shutdown(server->Handle(), SHUT_RDWR);
        server->Close();
      });
      qvHTTPClient client;
      client.SetSSLContext(certificates.ClientContext());
      const auto response =
          client.Execute("https://localhost:" + std::to_string(*listener->LocalPort()), {}, {}, {},
                         toFile ? std::optional<std::string_view>(file) : std::nullopt);
      served.get();
      ASSERT_EQ(response != nullptr, each.whole) << client.ErrorMessage();
      if (toFile) {
        // A body that is not whole must leave no file. All rounds share one path, so a file that
        // an earlier round completed has to be gone as well.
        EXPECT_EQ(FExists(file), each.whole);
      }
      if (response) {
        // Compared as a bool, so that a failure does not print 50000 bytes of noise.
        EXPECT_TRUE((toFile ? ReadFile(file) : response->GetContentAsString()) == body);
        continue;
      }
      EXPECT_EQ(client.ErrorSource, "Server: no response");
      // A body with a length is already known to be short by its count, so the message about the
      // notification is expected only for those that run to the end.
      if (each.head != longer && !each.notifies) {
        EXPECT_EQ(client.ErrorMessage(), "the server's answer ended without a TLS close notification");
      }
    }
  }

  // Without TLS nothing better than the end of the connection can end such a body.
  CannedServer plain({toEnd + body + CannedServer::hangUp});
  qvHTTPClient client;
  EXPECT_TRUE(Fetch(client, plain.Url()) == body);
}

TEST(HTTPClient, RecoversFromASocketThatCouldNotBeMade) {
  CannedServer server;
  qvHTTPClient client;
  // With the socket library unloaded, no socket can be made and the request fails before it
  // connects.
  qvSocket::DllUnload();
  EXPECT_EQ(Fetch(client, server.Url()), "Client: socket error");
  EXPECT_NE(client.ErrorCode, 0);
  ASSERT_TRUE(qvSocket::DllLoad());
  // The failed request has still set the target, so this one needs no URL.
  EXPECT_EQ(Fetch(client), "ok");
}

TEST(HTTPClient, SendsTheSameBodyAgainAfterAFailedSend) {
  const auto payload = QVPAYLOAD().New(PayloadFormat::Mixed);
  payload->Add("the attachment");
  // A payload has to be written out a second time for the repeated request, and must then give the
  // same bytes as a plain text does.
  for (const MessageContent& content : {MessageContent("a text"), MessageContent(payload)}) {
    CannedServer server;
    qvHTTPClient client;
    client.KeepAlive(true);
    ASSERT_EQ(Fetch(client, server.Url(), "PUT", content), "ok");
    // Closes only the sending half of the kept connection. The client still holds the socket,
    // finds out when it sends, and has to connect again.
    ASSERT_TRUE(client.Socket->ShutDown(SocketDirection::Send));
    EXPECT_EQ(Fetch(client, {}, "PUT", content), "ok");
    EXPECT_EQ(server.Connections(), 2);
    // The second request must equal the first in full, which for the payload includes its
    // multipart boundary.
    EXPECT_THAT(server.Requests(),
                ElementsAre(ContainsRegex("a text|the attachment"), server.Requests().front()));
  }
}

TEST(HTTPClient, GivesUpAfterTheSecondFailedSend) {
  // Declared before the server, whose handler counts in it from another thread.
  std::atomic<int> connections = 0;
  const ScriptedServer server([&](RawConnection& connection) {
    ++connections;
    // One byte is read and the connection is then reset, so most of the 64 MiB body is still
    // unsent when the send fails.
    connection.Read(1);
    connection.Reset();
  });
  qvHTTPClient client;
  EXPECT_EQ(Fetch(client, server.Url(), "PUT", std::string(64 << 20, 'x')), "Client: send error");
  // The first try and one repeat, and no third.
  EXPECT_EQ(connections, 2);
}

TEST(HTTPClient, ReportsTheEventsOfItsSocket) {
  CannedServer server;
  std::vector<int> events;
  qvHTTPClient client;
  client.SetCallBack([&](int event, const Value&) { events.push_back(event); });
  EXPECT_EQ(Fetch(client, server.Url()), "ok");
  // Keep-alive is off, so the connection closes within the same call and Closing comes last.
  EXPECT_THAT(events, ElementsAre(SocketEvent::Connected, SocketEvent::Sent, SocketEvent::Received,
                                  SocketEvent::Closing));
}

TEST(Tunnel, CarriesTheRequestOnceTheProxyAgrees) {
  // The first answer goes to CONNECT, the second to the request inside the tunnel. `Connection:
  // close` in the first must not end the tunnel that it opens.
  CannedServer proxy({"HTTP/1.0 200 Connection established\r\nConnection: close\r\n\r\n", Answer("ok")});
  qvHTTPClient client;
  client.SetProxy(loopback, proxy.Port(), "user", "secret");
  // Names under `.invalid` never resolve, so the client has to leave the lookup to the proxy.
  EXPECT_EQ(Fetch(client, "http://target.invalid/x"), "ok");
  // The proxy's credentials belong to the CONNECT request alone. What goes through the tunnel has
  // a plain path and no Proxy- header.
  EXPECT_THAT(
      proxy.Requests(),
      ElementsAre("CONNECT target.invalid:80 HTTP/1.1\r\nHost: target.invalid:80\r\n"
                  "Proxy-Connection: Keep-Alive\r\nProxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n",
                  AllOf(StartsWith("GET /x "), Not(HasSubstr("Proxy-")))));
}

TEST(Tunnel, NothingFollowsARefusal) {
  // The second answer has no reason phrase, and the message fills in the usual one for 302.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {Answer("who?", "407 Proxy Authentication Required"), "Client: no connection to proxy",
       "the proxy refused the tunnel: 407 Proxy Authentication Required"},
      {"HTTP/1.1 302 \r\n\r\n", "Client: no connection to proxy", "the proxy refused the tunnel: 302 Found"},
      {"", "Server: no response from proxy", "the proxy closed the connection before any answer"},
  };
  for (const auto& [answer, source, reason] : cases) {
    std::promise<std::string> rest;
    const ScriptedServer proxy([&](RawConnection& connection) {
      ReadRequest(connection);
      connection.Send(answer);
      // Ends only the proxy's sending side, so it can still read whatever the client might send
      // until the client closes.
      connection.FinishSending();
      rest.set_value(connection.ReadToEnd());
    });
    qvHTTPClient client;
    // These credentials are meant for the target, so a proxy that refuses the tunnel must not see
    // them.
    client.SetProxy(loopback, proxy.Port()).SetAuthorization("user", "secret");
    EXPECT_EQ(Fetch(client, "http://target.invalid/"), source);
    EXPECT_EQ(client.ErrorMessage(), reason);
    EXPECT_EQ(rest.get_future().get(), "");
  }
}

TEST(Tunnel, TheBodyOfARefusalIsNotAwaited) {
  // The body has neither a length nor an end, since the server stays connected and waits for
  // another request. A client that read it would hang here.
  CannedServer proxy({"HTTP/1.0 403 Forbidden\r\n\r\nand the proxy never hangs up"});
  qvHTTPClient client;
  client.SetProxy(loopback, proxy.Port());
  EXPECT_EQ(Fetch(client, "http://target.invalid/"), "Client: no connection to proxy");
}

TEST(Tunnel, NoLineBreakAddsALine) {
  CannedServer proxy({"HTTP/1.1 200 OK\r\n\r\n", Answer("ok")});
  qvHTTPClient client;
  client.SetProxy(loopback, proxy.Port());
  // Line breaks come in at three places: this field, the escapes in the host and the method below.
  client.ProxyAuthorization = "Basic x\r\nInjected: 1";
  EXPECT_EQ(Fetch(client, "http://a%0D%0AInjected/", "GET\r\nInjected: 1"), "ok");
  // The word may appear in the two requests, but not straight after a CR or LF, where it would
  // start a header of its own.
  EXPECT_THAT(proxy.Requests(), AllOf(SizeIs(2), Each(Not(ContainsRegex("[\r\n]Injected")))));
}

TEST(SecureURL, IsNeverSentInTheClear) {
  using Change = void (*)(qvHTTPClient&);
  // The transport that the client starts with, and a change made between its two requests to the
  // same https URL.
  const std::pair<int, Change> cases[] = {
      {HTTPTransport::Socket, [](qvHTTPClient& client) { client.SetSSLContext(nullptr); }},
      {HTTPTransport::Socket, [](qvHTTPClient& client) { client.Transport = HTTPTransport::WinInet; }},
      {HTTPTransport::WinInet, [](qvHTTPClient& client) { client.Transport = HTTPTransport::Socket; }},
      {HTTPTransport::WinInet, [](qvHTTPClient& client) { client.TransportFlags = 0; }},
  };
  for (const auto& [transport, change] : cases) {
    std::atomic<int> handshakes = 0;
    const ScriptedServer server(
        [&](RawConnection& connection) { handshakes += connection.Read(1) == "\x16"; });
    qvHTTPClient client;
    client.Transport = transport;
    EXPECT_FALSE(client.Execute("https://" + Authority(server.Port())));
    change(client);
    EXPECT_FALSE(client.Execute());
    // One handshake for each Execute, so the change did not turn the second request into plain
    // HTTP.
    EXPECT_EQ(handshakes, 2);
  }
}

}  // namespace
}  // namespace quorvel::test
