#include <gmock/gmock.h>

#include "quorvel/client/wininet.hpp"
#include "quorvel/foundation/stream.hpp"

#include "support/certificates.hpp"
#include "support/dialogs.hpp"
#include "support/fetch.hpp"
#include "support/nginx.hpp"

// The HTTP client against nginx, tinyproxy and Python's http.server.

namespace quorvel::test {
namespace {

using namespace testing;

/// tinyproxy, for "user" with the password "secret".
class Tinyproxy {
 public:
  explicit Tinyproxy(bool withLogin) : process_(Configure(withLogin), Process::Errors::Discard) {
    AwaitListener(port_);
  }

  int Port() const { return port_; }
  std::string Authority() const { return "127.0.0.1:" + std::to_string(port_); }
  int Requests() const {
    const std::string log = ReadFile(dir_ / "log");
    return static_cast<int>(log.size() - text::Replace(log, "Request (", "Request ").size());
  }

 private:
  Command Configure(bool withLogin) const {
    const std::string settings =
        text::Concat("Listen 127.0.0.1\nPort ", std::to_string(port_), "\nLogLevel Connect\nLogFile \"",
                     dir_ / "log", "\"\n", withLogin ? "BasicAuth user secret\n" : "");
    return {"tinyproxy", "-d", "-c", dir_.Write("tinyproxy.conf", settings)};
  }

  TempDir dir_;
  int port_ = ReservePort();
  Process process_;
};

void AddToStore(const std::string& name, const Credentials& credentials) {
  const std::string store = std::getenv("XDG_CONFIG_HOME") + std::string("/quorvel/MY/");
  ASSERT_TRUE(CreateDir(store));
  WriteFile(store + name, ReadFile(credentials.key) + ReadFile(credentials.certificate));
}

struct NginxClient : TestWithParam<int> {
  NginxClient() {
    nginx.root.Write("hello", "Hello");
    client.Transport = GetParam();
    client.KeepAlive(true);
  }

  bool isOwn() const { return GetParam() == HTTPTransport::Socket; }
  int Status() const { return client.HTTPResponse ? client.HTTPResponse->StatusCode : 0; }
  std::string Refusal() const { return isOwn() ? "Client: no connection" : "Client: WinInet error"; }

  /// Takes the proxy for as long as the result lives.
  std::pair<ScopedEnv, ScopedEnv> UseProxy(const Tinyproxy& proxy, const std::string& password) {
    client.SetProxy(loopback, proxy.Port(), "user", password);
    const std::string url = "http://user:" + password + "@" + proxy.Authority();
    return {std::piecewise_construct, std::tuple("http_proxy", url), std::tuple("https_proxy", url)};
  }

  Nginx nginx;
  ScopedEnv trust = nginx.certificates.TrustAsSystem();
  qvHTTPClient client;
};

INSTANTIATE_TEST_SUITE_P(Both, NginxClient, Values(HTTPTransport::Socket, HTTPTransport::WinInet),
                         transportName);

TEST_P(NginxClient, UploadsAndDownloadsOnOneConnection) {
  const std::string data = Noise(5 << 20);
  for (const std::string& base : {nginx.SecureUrl(""), nginx.Url(""), nginx.SecureUrl("")}) {
    const std::string connection = Fetch(client, base + "/connection");
    ASSERT_EQ(Status(), 200) << connection << client.ErrorMessage();
    EXPECT_EQ(Fetch(client, base + "/a%20b", "PUT", data), "");
    EXPECT_TRUE(ReadFile(nginx.root / "a b") == data);
    EXPECT_TRUE(Fetch(client) == data);
    EXPECT_TRUE(client.Execute({}, {}, {}, {}, "copy"));
    EXPECT_TRUE(ReadFile("copy") == data);
    EXPECT_THAT(Fetch(client, base + "/missing"), HasSubstr("404"));
    EXPECT_EQ(Fetch(client, base + "/connection"), connection);
  }
}

TEST_P(NginxClient, UploadsAnEmptyFile) {
  for (const std::string& base : {nginx.Url(""), nginx.SecureUrl("")}) {
    nginx.root.Write("empty", "before");
    EXPECT_EQ(Fetch(client, base + "/empty", "PUT"), "");
    EXPECT_EQ(Status(), 204) << client.ErrorSource << ": " << client.ErrorMessage();
    EXPECT_EQ(ReadFile(nginx.root / "empty"), "");
    EXPECT_EQ(Fetch(client, base + "/hello"), "Hello");
  }
}

TEST_P(NginxClient, SendsInChunksABodyUnderTheCallersChunkedHeader) {
  // What would end the body early and start another request, if it went out bare.
  const std::string body = "0\r\n\r\nGET /hello HTTP/1.1\r\nHost: x\r\n\r\n" + Noise(100'000);
  const VariableList chunked{{"Transfer-Encoding", "chunked"}};
  for (const std::string& base : {nginx.Url(""), nginx.SecureUrl("")}) {
    const std::string connection = Fetch(client, base + "/connection");
    for (const std::string& sent : {body, std::string()}) {
      EXPECT_EQ(Fetch(client, base + "/chunked", "PUT", sent, chunked), "");
      EXPECT_THAT(Status(), AnyOf(201, 204)) << client.ErrorSource << ": " << client.ErrorMessage();
      EXPECT_TRUE(ReadFile(nginx.root / "chunked") == sent);
    }
    EXPECT_EQ(Fetch(client, base + "/connection"), connection);
  }
}

TEST_P(NginxClient, EndsAnEmptyBodyUnderTheCallersChunkedHeader) {
  const std::string empty = nginx.root.Write("empty", "");
  const VariableList chunked{{"Transfer-Encoding", "chunked"}};
  // The libcurl transport passes the header on in HTTP/1.0, which knows no chunks.
  const std::vector<std::string> versions =
      isOwn() ? std::vector<std::string>{"1.1", "1.0"} : std::vector<std::string>{"1.1"};
  for (const std::string& version : versions) {
    client.HTTPVersion = version;
    for (const bool isFile : {false, true}) {
      SCOPED_TRACE(version + (isFile ? " file" : " text"));
      nginx.root.Write("target", "before");
      const MessageContent content = isFile ? MessageContent(std::make_shared<qvStream>(empty)) : "";
      EXPECT_EQ(Fetch(client, nginx.Url("/target"), "PUT", content, chunked), "");
      EXPECT_EQ(Status(), 204) << client.ErrorSource << ": " << client.ErrorMessage();
      EXPECT_EQ(ReadFile(nginx.root / "target"), "");
    }
  }
}

TEST_P(NginxClient, ReadsTheRefusalThatComesDuringTheUpload) {
  const std::string body = Noise(20 << 20);
  nginx.root.Write("limited/small", "");
  for (const std::string& base : {nginx.Url(""), nginx.SecureUrl("")}) {
    EXPECT_THAT(Fetch(client, base + "/limited/big", "POST", body), HasSubstr("413"));
    EXPECT_EQ(Status(), 413) << client.ErrorSource << ": " << client.ErrorMessage();
    EXPECT_EQ(client.ErrorCode, 0);
    EXPECT_EQ(Fetch(client, base + "/limited/small", "PUT", "small"), "");
    EXPECT_EQ(ReadFile(nginx.root / "limited/small"), "small");
  }
}

// Answers a POST after 64 KiB of its body, and a request that expects 100-continue at once; then closes on
// the rest of the body, which resets the connection.
constexpr std::string_view earlyAnswers = R"(
import http.server

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, status):
        self.send_response(status)
        self.send_header("Content-Length", "7")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(b"refused")
        self.wfile.flush()
        self.close_connection = True

    def handle_expect_100(self):
        self.answer(417)
        return False

    def do_POST(self):
        self.rfile.read(65536)
        self.answer(413)

    def log_message(self, *arguments):
        pass

server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
)";

TEST_P(NginxClient, ReadsTheAnswerThatAPythonServerSendsBeforeItHasTheBody) {
  Process server({python, "-c", std::string(earlyAnswers)});
  const std::string url = "http://127.0.0.1:" + server.ReadLine() + "/upload";
  const std::string body = Noise(20 << 20);
  const VariableList expectation{{"Expect", "100-continue"}};
  for (const auto& [headers, status] : {std::pair(VariableList(), 413), std::pair(expectation, 417)}) {
    EXPECT_EQ(Fetch(client, url, "POST", body, headers), "refused") << client.ErrorMessage();
    EXPECT_EQ(Status(), status);
    EXPECT_EQ(client.ErrorCode, 0);
  }
}

TEST(OwnClient, ConnectsAgainWhenTheServerHasEndedAnIdleConnection) {
  const Nginx nginx;
  nginx.root.Write("brief/hello", "Hello");
  const ScopedEnv trust = nginx.certificates.TrustAsSystem();
  qvHTTPClient client;
  client.KeepAlive(true);
  for (const std::string& base : {nginx.Url("/brief/"), nginx.SecureUrl("/brief/")}) {
    EXPECT_EQ(Fetch(client, base + "hello"), "Hello");
    ASSERT_TRUE(client.Socket && client.Socket->AwaitInput(0));  // nginx closes the idle connection
    // Created, not replaced: it went out once.
    const std::string name = "new" + std::to_string(base.size());
    EXPECT_EQ(Fetch(client, base + name, "PUT", "sent once"), "")
        << client.ErrorSource << ": " << client.ErrorMessage();
    EXPECT_EQ(client.HTTPResponse->StatusCode, 201);
    EXPECT_EQ(Fetch(client, base + "hello"), "Hello");
  }
}

TEST_P(NginxClient, LogsInWithTheCredentialsThatAreSetNow) {
  nginx.root.Write("private/file", "for members");
  client.SetAuthorization("user", "wrong").Execute(nginx.SecureUrl("/private/file"));
  EXPECT_EQ(Status(), 401);
  EXPECT_EQ(Fetch(client.SetAuthorization("user", "secret")), "for members");
  client.Reset().Execute();
  EXPECT_EQ(Status(), 401);
}

TEST_P(NginxClient, PresentsItsCertificate) {
  AddToStore("1.pem", nginx.certificates.wrongName);
  AddToStore("2.pem", nginx.certificates.client);
  client.CertKeyword = "CLIENT";
  client.SetSSLContext(nginx.certificates.ClientContext(nginx.certificates.client));
  EXPECT_EQ(Fetch(client, nginx.MutualUrl("/subject")), "CN=client");
  const std::string connection = Fetch(client, nginx.MutualUrl("/connection"));
  EXPECT_EQ(Fetch(client), connection);
}

TEST_P(NginxClient, GoesThroughTinyproxy) {
  const Tinyproxy proxy(/*withLogin=*/true);
  {
    const auto scope = UseProxy(proxy, "secret");
    EXPECT_EQ(Fetch(client, nginx.Url("/hello")), "Hello");
    EXPECT_EQ(Fetch(client, nginx.SecureUrl("/hello")), "Hello");
    EXPECT_EQ(proxy.Requests(), 2);
  }
  const auto scope = UseProxy(proxy, "wrong");
  EXPECT_EQ(Fetch(client), isOwn() ? "Client: no connection to proxy" : "Client: WinInet error");
}

TEST(WinInetProxy, AsksForTheLoginOfATunnelAsOfAPlainProxy) {
  const Nginx nginx;
  nginx.root.Write("hello", "Hello");
  const ScopedEnv trust = nginx.certificates.TrustAsSystem();
  const Tinyproxy proxy(/*withLogin=*/true);
  const std::string url = "http://" + proxy.Authority();
  const ScopedEnv plain("http_proxy", url);
  const ScopedEnv secure("https_proxy", url);

  qvHTTPClient client;
  client.Transport = HTTPTransport::WinInet;
  {
    // A user who gives no login gets the proxy's demand as the response.
    const ScriptedUser user(std::nullopt);
    for (const std::string& target : {nginx.Url("/hello"), nginx.SecureUrl("/hello")}) {
      ASSERT_TRUE(client.Execute(target)) << client.ErrorSource << ": " << client.ErrorMessage();
      EXPECT_EQ(client.HTTPResponse->StatusCode, 407);
    }
    EXPECT_THAT(user.Asked(), ElementsAre(407, 407));
  }
  const ScriptedUser user(InternetAnswer{.user = "user", .password = "secret"});
  EXPECT_EQ(Fetch(client, nginx.Url("/hello")), "Hello");
  EXPECT_EQ(Fetch(client, nginx.SecureUrl("/hello")), "Hello")
      << client.ErrorSource << ": " << client.ErrorMessage();
  EXPECT_THAT(user.Asked(), ElementsAre(407, 407));
}

TEST_P(NginxClient, RefusesACertificateForAnotherNameOrFromAStranger) {
  const Tinyproxy proxy(/*withLogin=*/true);
  const Nginx misnamed(nginx.certificates.wrongName);
  const Nginx stranger(nginx.certificates.unknownIssuer);
  const auto expectRefusals = [&] {
    EXPECT_EQ(Fetch(client, misnamed.SecureUrl("/connection")), Refusal());
    EXPECT_THAT(client.ErrorMessage(), ContainsRegex("certificate|mismatch"));
    EXPECT_EQ(Fetch(client, stranger.SecureUrl("/connection")), Refusal());
  };
  expectRefusals();
  const auto scope = UseProxy(proxy, "secret");
  expectRefusals();
}

struct WinInetTls : Test {
  WinInetTls() {
    client.Transport = HTTPTransport::WinInet;
    client.KeepAlive(true);
  }

  /// The status of the response, or else the error.
  ErrorNumber Get(const std::string& url) {
    return client.Execute(url) ? client.HTTPResponse->StatusCode : client.ErrorCode;
  }

  /// Expired, signed by itself, and for another name.
  Credentials ThriceFaulty() const {
    const Credentials& base = nginx.certificates.wrongName;
    const Credentials made{nginx.root / "faulty.crt", base.key};
    EXPECT_EQ(RunCommand({"openssl", "x509", "-in", base.certificate, "-signkey", base.key, "-days", "-1",
                          "-out", made.certificate})
                  .status,
              0);
    return made;
  }

  Nginx nginx;
  ScopedEnv trust = nginx.certificates.TrustAsSystem();
  qvHTTPClient client;
};

TEST_F(WinInetTls, EachSecurityFlagExcusesOneFaultWhileItIsSet) {
  const Nginx faulty(ThriceFaulty());
  const std::uint32_t all =
      SecurityFlag::IgnoreUnknownCA | SecurityFlag::IgnoreDateInvalid | SecurityFlag::IgnoreNameInvalid;
  const std::pair<std::uint32_t, int> cases[] = {
      {SecurityFlag::IgnoreUnknownCA, InternetError::InvalidCA},
      {SecurityFlag::IgnoreDateInvalid, InternetError::CertificateDateInvalid},
      {SecurityFlag::IgnoreNameInvalid, InternetError::CertificateNameInvalid},
  };
  for (const auto& [flag, error] : cases) {
    client.SecurityFlags = all;
    EXPECT_EQ(Get(faulty.SecureUrl("/connection")), 200);
    client.SecurityFlags = all & ~flag;
    EXPECT_EQ(Get(faulty.SecureUrl("/connection")), error);
  }
}

TEST_F(WinInetTls, TheUserMayAcceptEachFaultOnce) {
  const Nginx faulty(ThriceFaulty());
  const ScriptedUser user(InternetAnswer{});
  EXPECT_EQ(Get(faulty.SecureUrl("/connection")), 200);
  EXPECT_EQ(Get(faulty.SecureUrl("/connection")), 200);
  EXPECT_THAT(user.Asked(),
              UnorderedElementsAre(InternetError::InvalidCA, InternetError::CertificateDateInvalid,
                                   InternetError::CertificateNameInvalid));
}

TEST_F(WinInetTls, AnAcceptedFaultExcusesNoOtherServer) {
  const Nginx first(nginx.certificates.unknownIssuer);
  const Nginx second(nginx.certificates.unknownIssuer);
  {
    const ScriptedUser user(InternetAnswer{});
    ASSERT_EQ(Get(first.SecureUrl("/connection")), 200);
  }
  EXPECT_EQ(Get(first.SecureUrl("/connection")), 200);
  EXPECT_EQ(Get(first.SecureUrl("/moved?" + second.SecureUrl("/connection"))), InternetError::InvalidCA);
}

TEST_F(WinInetTls, ADemandForACertificateIsSettledByKeywordDefaultOrUser) {
  const std::string url = nginx.MutualUrl("/subject");
  AddToStore("client.pem", nginx.certificates.client);
  {
    const ScriptedUser user(std::nullopt);
    EXPECT_EQ(Get(url), InternetError::ClientCertificateNeeded);
    EXPECT_THAT(user.Asked(), ElementsAre(InternetError::ClientCertificateNeeded));
  }
  client.CertUseDefault = true;
  EXPECT_EQ(Get(url), 400);
  client.CertUseDefault = false;
  client.CertKeyword = "client";
  EXPECT_EQ(Get(url), 200);
  client.CertKeyword = "nobody";
  EXPECT_EQ(Get(url), 400);

  client.CertKeyword = "client";
  EXPECT_EQ(Get(nginx.SecureUrl("/moved?" + url)), 400);
}

TEST_F(WinInetTls, ARedirectMayLeadIntoTLSButNotOutOfIt) {
  EXPECT_EQ(Get(nginx.Url("/moved?" + nginx.SecureUrl("/connection"))), 200);
  EXPECT_EQ(Get(nginx.SecureUrl("/moved?" + nginx.Url("/connection"))), InternetError::HttpsToHttpOnRedirect);
}

TEST_F(WinInetTls, DescribesTheServersCertificate) {
  const auto port = static_cast<int>(text::IntVal(text::Cut(nginx.SecureUrl(""), "127.0.0.1:").after));
  qvWinInet inet;
  ASSERT_TRUE(inet.Open() && inet.Connect("localhost", port) &&
              inet.HttpOpenRequest("GET", "/connection", "1.1", {}, {}, InternetFlag::Secure) &&
              inet.HttpSendRequest());
  EXPECT_THAT(inet.HttpGetServerCert(), Optional(StartsWith("Subject: CN=localhost\r\nIssuer: CN=Test")));
}

// Answers each request and closes, though its answers do not say so. Without a length or chunks an answer
// runs to the end of the connection, where over TLS the close notification comes unless the path is /cut.
// /short announces twice the bytes that it sends, /chunks sends one chunk but not the last.
constexpr const char* pythonServer = R"(
import http.server, ssl, sys

body = bytes(i % 251 for i in range(50000))

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.close_connection = True
        self.send_response(200)
        if self.path == "/short":
            self.send_header("Content-Length", str(2 * len(body)))
        if self.path == "/chunks":
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.write(b"%x\r\n%s\r\n" % (len(body), body) if self.path == "/chunks" else body)
        if isinstance(self.request, ssl.SSLSocket) and self.path != "/cut":
            try:
                self.request.unwrap()
            except OSError:
                pass

    def log_message(self, *args):
        pass

server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
if len(sys.argv) > 1:
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(*sys.argv[1:])
    server.socket = tls.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

struct PythonHTTPServer : TestWithParam<bool> {
  bool isSecure() const { return GetParam(); }
  Command Start() const {
    if (!isSecure()) return {python, "-c", pythonServer};
    return {python, "-c", pythonServer, certificates.server.certificate, certificates.server.key};
  }
  std::string Url(std::string_view path) const {
    return text::Concat(isSecure() ? "https" : "http", "://localhost:", port, path);
  }

  Certificates certificates;
  ScopedEnv trust = certificates.TrustAsSystem();
  Process server{Start(), Process::Errors::Discard};
  std::string port = server.ReadLine();
  TempDir dir;
  std::string file = dir.Path() + "/body";
  std::string body = [] {
    std::string bytes(50000, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
  }();
};

INSTANTIATE_TEST_SUITE_P(Both, PythonHTTPServer, Bool(),
                         [](const auto& each) { return std::string(each.param ? "TLS" : "Plain"); });

TEST_P(PythonHTTPServer, ReadsABodyThatRunsToTheEndOfTheConnection) {
  for (const int transport : {HTTPTransport::Socket, HTTPTransport::WinInet}) {
    qvHTTPClient client;
    client.Transport = transport;
    client.KeepAlive(true);
    const auto response = client.Execute(Url("/"));
    ASSERT_TRUE(response) << client.ErrorSource << ": " << client.ErrorMessage();
    EXPECT_TRUE(response->GetContentAsString() == body) << response->GetContentAsString().size();
    EXPECT_FALSE(client.Socket);  // the connection is not kept for another request
    ASSERT_TRUE(client.Execute(Url("/"), {}, {}, {}, file));
    EXPECT_TRUE(ReadFile(file) == body);
  }
}

TEST_P(PythonHTTPServer, TellsWhyAnAnswerThatEndedEarlyFailed) {
  const std::string early = "the server closed the connection before the end of its answer";
  const std::string unconfirmed = "the server's answer ended without a TLS close notification";
  std::vector<std::pair<std::string, std::string>> cases = {{"/short", early}, {"/chunks", early}};
  if (isSecure()) cases.emplace_back("/cut", unconfirmed);
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    qvHTTPClient client;
    EXPECT_FALSE(client.Execute(Url(path), {}, {}, {}, file));
    EXPECT_EQ(client.ErrorSource, "Server: no response");
    EXPECT_EQ(client.ErrorCode, 0);
    EXPECT_EQ(client.ErrorMessage(), reason);
    EXPECT_FALSE(FExists(file));
  }
}

TEST(ClientExamples, HttpGetFetchesOnBothTransports) {
  const Nginx nginx;
  const Tinyproxy proxy(/*withLogin=*/false);
  nginx.root.Write("hello", "Hello");
  const std::string url = nginx.SecureUrl("/hello");

  for (const Command& start :
       {Command{ProgramPath("http_get")}, Command{ProgramPath("http_get"), "--wininet"}}) {
    const auto run = [&](Command words) {
      words.insert(words.begin(), start.begin(), start.end());
      return RunCommand(words, {}, Process::Errors::Merge);
    };
    const int requests = proxy.Requests();
    EXPECT_THAT(run({"--proxy", proxy.Authority(), "--ca", nginx.certificates.ca, url}),
                FieldsAre(0, "Hello"));
    EXPECT_EQ(proxy.Requests(), requests + 1);
    EXPECT_THAT(run({nginx.Url("/missing"), "page"}), FieldsAre(0, ""));
    EXPECT_THAT(ReadFile("page"), HasSubstr("404"));
    EXPECT_THAT(run({url}), FieldsAre(1, ContainsRegex("^Client: .*: .*certificate")));
    EXPECT_THAT(run({"--ca"}), FieldsAre(2, StartsWith("usage")));
  }
  EXPECT_THAT(RunCommand({ProgramPath("hello_client"), nginx.Url("/hello")}), FieldsAre(0, "Hello"));
  EXPECT_THAT(RunCommand({ProgramPath("ws_send"), "ws" + nginx.Url("/missing").substr(4), "hi"}, {},
                         Process::Errors::Merge),
              FieldsAre(1, "Server: failed websocket upgrade request: 404 Not Found\n"));
}

}  // namespace
}  // namespace quorvel::test
