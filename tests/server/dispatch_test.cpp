/*
 * Checks where the HTTP server sends a request: to a file, a hook, a registered function, the
 * built-in PUT and DELETE, or a refusal. A test sets switches and hooks on the fixture's server,
 * sends requests through Ask, Exchange, a raw client or curl, and compares status, headers and
 * body. Several tests reuse one connection or look at the disk afterwards, because a right answer
 * does not prove that the request was fully read or cleaned up. Steps within a test often build on
 * each other, so their order matters.
 */
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvel/foundation/url_encoding.hpp"
#include "quorvel/host/serialize.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/http/form.hpp"
#include "quorvel/payload/payload.hpp"

#include "server/fixture.hpp"
#include "support/process.hpp"

namespace quorvel::test {
namespace {

using Dispatch = HTTPServerTest;

// The key is the sample from the WebSocket standard, whose matching accept value the upgrade test
// expects.
constexpr auto upgradeHeaders =
    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
constexpr auto uploadType = "Content-Type: multipart/form-data; boundary=B\r\n";
// Has no closing delimiter, so it can be sent twice in a row or left unfinished; upload is the
// complete form.
const std::string uploadPart =
    "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.txt\"\r\n\r\ncontent\r\n";
const std::string upload = uploadPart + "--B--\r\n";

constexpr auto formType = "Content-Type: application/x-www-form-urlencoded\r\n";

// Appends whole pieces, so the text can run past size: "a=&" with size 4 gives 6 bytes. The piece
// must not be empty, or the loop would not end.
std::string Repeated(std::string_view piece, std::size_t size) {
  std::string text;
  while (text.size() < size) text += piece;
  return text;
}

// The hook keeps its own copy of the text, since it runs long after this function has returned.
qvHTTPServer::Hook Says(std::string text) {
  return [text = std::move(text)](qvHTTPThread& worker) { worker.HTTPResponse.Content = text; };
}

TEST_F(Dispatch, EachMethodReachesItsHook) {
  dir.Write("root/page.htm", "file");
  // Without an index file "GET /" has no file to serve and so reaches onGET.
  server->IndexFile = {};
  server->AllowDelete = server->AllowUpload = true;
  server->onGET = Says("get");
  server->onPOST = Says("post");
  server->onPUT = Says("put");
  server->onDELETE = Says("delete");
  server->onInvalidCommand = Says("other");
  // An existing file beats onGET until a "?" or the .CXP extension, in any case, marks the request
  // as dynamic. M-POST counts as POST, while method names are case-sensitive, so "get" is an
  // invalid command.
  const std::pair<const char*, const char*> cases[] = {
      {"GET /page.htm", "file"}, {"GET /page.htm?", "get"},      {"GET /REPORT.CXP", "get"},
      {"GET /", "get"},          {"POST /page.htm", "post"},     {"M-POST /", "post"},
      {"PUT /page.htm", "put"},  {"DELETE /page.htm", "delete"}, {"TRACE /", "other"},
      {"get /page.htm", "other"}};
  auto client = Connect();
  for (const auto& [line, body] : cases) EXPECT_EQ(Exchange(client, Request(line)).body, body) << line;

  const Answer dynamic = Ask("GET /?");
  EXPECT_EQ(dynamic.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(dynamic.Header("Expires"), "0");
}

TEST_F(Dispatch, WhatNothingTakesIs501AndKeepsTheConnection) {
  server->onGET = server->onPOST = server->onSOAP = nullptr;
  // One connection carries all the requests. The body of the PUT must be read although it is
  // refused, or its "x" would be taken for the start of the next request.
  auto client = Connect();
  for (const std::string& request :
       {Request("PUT /a", "", "x"), Request("DELETE /a"), Request("TRACE /"), Request("OPTIONS *"),
        Request("POST /"), Request("POST /", "SOAPAction: a\r\n"), Request("GET /", upgradeHeaders)}) {
    EXPECT_EQ(Exchange(client, request).status, 501) << request;
  }
  // Status 404 rather than 501 shows that the connection is still in step and that a function name
  // is looked up.
  EXPECT_EQ(Exchange(client, Request("GET /hello?")).status, 404);
}

TEST_F(Dispatch, TraceEchoesTheRequest) {
  server->AllowTrace = true;
  const Answer answer = Ask("TRACE /a", "X: y\r\n", "body");
  // Request builds the same bytes that Ask sends, so the echo has to include headers and body.
  EXPECT_EQ(answer.body, Request("TRACE /a", "X: y\r\n", "body"));
  EXPECT_EQ(answer.Header("Content-Type"), "message/http");
}

TEST_F(Dispatch, AnUpgradeIsAnsweredAndClosedAlsoOverTls) {
  UseTls();
  // The handshake is answered here, but the hook must not run over TLS; if it does, the test
  // fails.
  server->onWebSocket = [](qvHTTPThread&) { ADD_FAILURE(); };
  const std::string answer = AskSecurely(Request("GET /chat", upgradeHeaders));
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 101 Switching Protocols\r\n"));
  EXPECT_THAT(answer, HasSubstr("\r\nConnection: Upgrade\r\n"));
  EXPECT_THAT(answer, HasSubstr("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
  // A 101 answer has no body, so it must not announce a length.
  EXPECT_THAT(answer, Not(HasSubstr("Content-Length")));
}

TEST_F(Dispatch, BuiltInPutAndDeleteTellWhatHappened) {
  server->AllowDelete = server->AllowUpload = true;
  dir.Write("root/sub/file", "x");
  const auto expect = [](const Answer& answer, int status, const char* body) {
    EXPECT_EQ(answer.status, status) << body;
    EXPECT_EQ(answer.body, body);
  };
  // Each step relies on the file that the previous ones left: an empty body and a multipart form
  // are both refused, and neither may damage the content stored first.
  expect(Ask("PUT /a.txt", "", "content"), 201, "/a.txt uploaded successfully");
  expect(Ask("PUT /a.txt"), 400, "/a.txt error saving file");
  expect(Ask("PUT /a.txt", uploadType, upload), 400, "/a.txt error saving file");
  EXPECT_EQ(ReadFile(root + "/a.txt"), "content");
  expect(Ask("PUT /sub", "", "content"), 405, "/sub is a directory");
  expect(Ask("DELETE /a.txt"), 200, "/a.txt deleted");
  expect(Ask("DELETE /a.txt"), 404, "/a.txt not found");
  expect(Ask("DELETE /sub/"), 405, "/sub/ is a directory");
  // The file is deleted again and the folder has survived both PUT and DELETE.
  EXPECT_THAT(ListDir(root), testing::ElementsAre("sub"));
}

TEST_F(Dispatch, ADirectoryThatCannotBeChangedNamesTheMethodsThatItsPathAllows) {
  server->AllowDelete = server->AllowUpload = true;
  // With an index file "/" can be read even without hooks, unlike "/sub".
  server->IndexFile = {"index.htm"};
  dir.Write("root/index.htm", "index");
  dir.Write("root/sub/file", "x");
  const std::function<void()> getAndPost = [&] {
    server->onGET = Says("get");
    server->onPOST = Says("post");
  };
  const std::function<void()> noHooks = [&] { server->onGET = server->onPOST = server->onSOAP = nullptr; };
  const std::function<void()> putAndTrace = [&] {
    server->onPUT = Says("put");
    server->AllowTrace = true;
  };
  // Takes back what the earlier cases set, then leaves just SOAP and DELETE; a SOAP request
  // arrives as POST, so the header names POST.
  const std::function<void()> soapOnly = [&] {
    noHooks();
    server->onPUT = nullptr;
    server->AllowTrace = false;
    server->onSOAP = Says("soap");
    server->onDELETE = Says("delete");
  };
  // The query decides whether GET counts: "/sub" allows POST alone, while "/sub/?x=1" is dynamic
  // and reaches onGET. PUT and DELETE are named when a hook takes them, since the built-in ones
  // cannot change a directory.
  const std::tuple<std::function<void()>, const char*, const char*> cases[] = {
      {getAndPost, "PUT /sub", "POST"},           {getAndPost, "DELETE /sub/?x=1", "GET, HEAD, POST"},
      {getAndPost, "PUT /", "GET, HEAD, POST"},   {noHooks, "PUT /sub", ""},
      {noHooks, "DELETE /", "GET, HEAD"},         {putAndTrace, "DELETE /sub", "PUT, TRACE"},
      {soapOnly, "PUT /sub.cxp", "POST, DELETE"},
  };
  // A folder with the extension of a dynamic page, so that the name alone does not make the path
  // usable.
  dir.Write("root/sub.cxp/file", "x");
  // Each case changes the server further.
  for (const auto& [change, line, allowed] : cases) {
    change();
    const Answer answer = Ask(line);
    EXPECT_EQ(answer.status, 405) << line;
    EXPECT_EQ(answer.Header("Allow"), allowed) << line;
    // Each method that it names is answered on that path, and each other is refused.
    const std::string target(text::Cut(line, " ").after);
    for (const std::string method : {"GET", "POST", "PUT", "DELETE", "TRACE"}) {
      // The SOAPAction header goes with each method, so that in the last case POST can reach
      // onSOAP.
      const int status = Ask(method + " " + target, "SOAPAction: \"x\"\r\n").status;
      const bool isRefused = status == 404 || status == 405 || status == 501;
      // Exactly one of the two must hold: the method is refused, or the Allow header names it.
      EXPECT_NE(isRefused, text::Contains(allowed, method)) << method << ' ' << target << ' ' << status;
    }
  }
}

TEST_F(Dispatch, BuiltInPutAndDeleteLeaveWhatIsHidden) {
  server->AllowDelete = server->AllowUpload = true;
  // This name has no leading dot, so the attribute alone hides it; the other two are hidden by a
  // dot in the file's or the folder's name.
  FAttr(dir.Write("root/sessions", "kept"), FileAttribute::Hidden);
  dir.Write("root/.profile", "kept");
  dir.Write("root/.ssh/keys", "kept");
  for (const std::string path : {"/sessions", "/.profile", "/.ssh/keys"}) {
    // Answers 404 as for a missing file, so the status does not reveal that something is there.
    EXPECT_EQ(Ask("PUT " + path, "", "changed").status, 404) << path;
    EXPECT_EQ(Ask("DELETE " + path).status, 404) << path;
    EXPECT_EQ(ReadFile(root + path), "kept");
  }
  // A hidden name that does not exist yet cannot be created either.
  EXPECT_EQ(Ask("PUT /.new", "", "planted").status, 404);
}

TEST_F(Dispatch, NoPathLeavesTheRoot) {
  server->AllowDelete = server->AllowUpload = true;
  const std::string secret = dir.Write("secret", "kept");
  dir.Write("root/sub/file", "x");
  const auto expectRefused = [&](const std::string& path) {
    for (const std::string method : {"GET ", "PUT ", "DELETE "}) {
      // A target that is neither a path from the root nor a URL is no request at all.
      const bool isTarget = path.starts_with('/') || path.starts_with("http:");
      EXPECT_THAT(Ask(method + path, "", "changed").body,
                  StartsWith(isTarget ? "HTTP 404" : "Malformed HTTP message"))
          << method << path;
    }
    EXPECT_EQ(ReadFile(secret), "kept");
  };
  // Covers plain, encoded and backslash forms. Even "/sub/..", which would end at the root itself,
  // is refused, and so is a name with an encoded zero byte.
  for (const char* path : {"/../secret", "../secret", "/%2e%2e%2Fsecret", "/sub/../../secret",
                           "/sub/..\\file", "/..", "/sub/..", "/sub/file%00.txt", "http://test/../secret"}) {
    expectRefused(path);
  }
  // The server has been answering requests, so it is stopped before its root changes.
  server->Stop();
  server->RootDir("");
  // With an empty root, the empty steps in front of an absolute name leave a name in the working folder,
  // which has no such file and no such folder to put one in.
  for (const char* start : {"/%2F", "http://test//"}) {
    // Each start already ends in a slash, plain or encoded, so the one that opens the absolute
    // name is dropped.
    const std::string path = start + secret.substr(1);
    EXPECT_EQ(Ask("GET " + path).status, 404) << path;
    EXPECT_EQ(Ask("PUT " + path, "", "changed").status, 500) << path;
    EXPECT_EQ(Ask("DELETE " + path).status, 404) << path;
  }
  // Starts with an encoded backslash instead of a slash, so it counts as malformed and not as a
  // missing file.
  expectRefused("%5C/" + secret.substr(1));
}

// An empty root is the working folder, where the empty steps of a path name nothing either: what curl sends
// for "http://host//a.txt" is the file a.txt there, and so is what it puts and deletes.
TEST_F(Dispatch, APathOfEmptyStepsNamesAFileOfAnEmptyRoot) {
  server->RootDir("");
  server->AllowDelete = server->AllowUpload = true;
  WriteFile("a.txt", "a");
  std::filesystem::create_directory("sub");
  WriteFile("sub/s.txt", "s");
  const std::string origin = "http://127.0.0.1:" + std::to_string(Port());
  const auto curl = [&](const std::string& path, std::vector<std::string> options = {}) {
    // A real client shows which bytes such a URL produces. The -q comes first to skip the user's
    // curl settings, and --noproxy keeps a configured proxy out of the way.
    Command command{"curl", "-q", "-sS", "--noproxy", "*"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(origin + path);
    return RunCommand(command).output;
  };
  for (const char* path : {"/a.txt", "//a.txt", "///a.txt", "//sub/s.txt", "/sub//s.txt"}) {
    EXPECT_EQ(curl(path), text::Contains(path, "s.txt") ? "s" : "a") << path;
  }
  EXPECT_EQ(curl("//new.txt", {"-X", "PUT", "--data-binary", "new"}), "//new.txt uploaded successfully");
  EXPECT_EQ(ReadFile("new.txt"), "new");
  EXPECT_EQ(curl("//new.txt", {"-X", "DELETE"}), "//new.txt deleted");
  // Expects the working folder to hold nothing but what this test wrote, so it has to start out
  // empty.
  EXPECT_THAT(ListDir("."), testing::UnorderedElementsAre("a.txt", "sub"));
}

// Blanks around the name are dropped and a slash is added unless a slash or backslash is there. A
// blank name stays empty, since "/" would mean the root of the file system.
TEST_F(Dispatch, TheRootEndsWithASeparator) {
  EXPECT_EQ(server->RootDir("  web "), "web/");
  EXPECT_EQ(server->RootDir("web\\"), "web\\");
  EXPECT_EQ(server->RootDir(" "), "");
}

TEST_F(Dispatch, AHostValueFieldThatWouldHoldTooMuchIsRefusedOnAnyPath) {
  const auto field = [](std::string_view bytes) {
    return text::Concat(
        "--B\r\ncontent-disposition: form-data; name=\"v\"\r\ncontent-type: application/x-xbase++\r\n\r\n",
        bytes, "\r\n--B--\r\n");
  };
  dir.Write("root/page.htm", "file");
  Value seen;
  server->onPOST = [&seen](qvHTTPThread& worker) {
    seen = worker.HTTPRequest.Content.As<qvPayload>()->GetVar("v");
  };
  EXPECT_EQ(Ask("POST /", uploadType, field(Var2Bin(Array{1, "two"}))).status, 200);
  EXPECT_EQ(seen, Value(Array{1, "two"}));

  // Each element takes one byte in the body but a whole Value once decoded, so about 4 MB of input
  // would hold far more in memory.
  const std::string nils = text::Concat("QV1:[", std::string(4'000'000, 'U'), "]");
  // The refusal comes before routing, so it also hits a path that would just serve a file.
  for (const char* line : {"POST /", "GET /page.htm", "PUT /page.htm"}) {
    EXPECT_EQ(Ask(line, uploadType, field(nils)).status, 400) << line;
  }
}

// The function answers with the fields that it reads, encoded again.
TEST_F(Dispatch, EveryOrdinaryFormIsServedAtAnySizeThatTheLimitAdmits) {
  // Forms of 2,000,000 bytes pass under this limit, so it does not count single bytes.
  server->MaxRequestLength = 2'100;
  RegisterFunction("WEB_FIELDS", [] {
    Worker().HTTPResponse.Content = QVURLENCODE(Worker().HTTPRequest.Content.As<qvForm>()->VarList);
  });
  // Numbers each field, as in "f0=x&f1=x&", so that no name repeats.
  const auto numbered = [](std::string_view prefix, std::string_view suffix, std::size_t size) {
    std::string form;
    for (int field = 0; form.size() < size; ++field)
      form += text::Concat(prefix, std::to_string(field), suffix);
    return form;
  };
  // Some shapes are almost all separators and others almost all text, so the cost per field varies
  // widely while the size stays about the same.
  const std::pair<const char*, std::function<std::string(std::size_t)>> shapes[] = {
      {"short names and values", [](std::size_t size) { return Repeated("name=Jane&age=42&", size); }},
      {"empty values", [](std::size_t size) { return Repeated("a=&", size); }},
      {"empty values, no last &", [](std::size_t size) { return Repeated("a=&", size - 1) + "b="; }},
      {"names alone", [](std::size_t size) { return Repeated("abc&", size); }},
      {"long names", [](std::size_t size) { return Repeated(std::string(300, 'n') + "=1&", size); }},
      {"long values", [](std::size_t size) { return Repeated("v=" + std::string(300, 'x') + "&", size); }},
      {"one huge value", [](std::size_t size) { return "v=" + std::string(size, 'x'); }},
      {"many distinct names", [&](std::size_t size) { return numbered("f", "=x&", size); }},
      {"percent escapes", [](std::size_t size) { return Repeated("t=%E2%82%AC%20%41%zz&", size); }},
      {"plus signs", [](std::size_t size) { return Repeated("q=a+b++c&", size); }},
      {"one-letter names, one-digit values", [](std::size_t size) { return Repeated("a=1&b=2&", size); }},
      {"checkboxes of one name", [](std::size_t size) { return Repeated("c=on&", size); }},
      {"values of two bytes without names", [](std::size_t size) { return Repeated("ab&", size); }},
      {"values without names", [](std::size_t size) { return Repeated("=1&", size); }},
  };
  auto client = Connect();
  for (const std::size_t size : {1'000U, 100'000U, 2'000'000U}) {
    for (const auto& [shape, make] : shapes) {
      const std::string form = make(size);
      const Answer answer = Exchange(client, Request("POST /fields", formType, form));
      EXPECT_EQ(answer.status, 200) << shape << ", " << size;
      // Decoding and encoding the form here gives the expected text. Comparing inside EXPECT_TRUE
      // keeps a failure from printing megabytes.
      EXPECT_TRUE(answer.body == QVURLENCODE(QVURLDECODE(form))) << shape << ", " << size;
    }
  }
}

TEST_F(Dispatch, AFormWhoseFieldsWouldHoldTooMuchIsRefusedBeforeAnyFunction) {
  bool called = false;
  RegisterFunction("WEB_FIELDS", [&called] { called = true; });
  // Values without names, a byte each: their fields would hold 36 times the form.
  EXPECT_EQ(Ask("POST /fields", formType, Repeated("a&", 1'000)).status, 200);
  EXPECT_TRUE(called);
  called = false;
  // A function, another function and an unknown path all get 413, so the size is judged before the
  // path is looked up.
  for (const char* line : {"POST /fields", "POST /hello", "POST /missing"}) {
    for (const std::size_t size : {100'000U, 2'000'000U}) {
      auto client = Connect();
      // Sends a second request right behind the refused one; the connection must close without
      // answering it.
      client.Send(Request(line, formType, Repeated("a&", size)) + Request("GET /hello?"));
      const Answer refused = ReadAnswer(client);
      EXPECT_EQ(refused.status, 413) << line << ", " << size;
      EXPECT_EQ(refused.body, "Request too large");
      EXPECT_EQ(refused.Header("Connection"), "Close");
      EXPECT_EQ(client.ReadToEnd(), "") << line << ", " << size;
    }
  }
  // The flag was cleared after the small form was served, so no refused form has reached the
  // function.
  EXPECT_FALSE(called);
  // Fields that hold 26.2 times the form are refused, whatever the type's case and parameters; at 25.8 they
  // are served.
  const std::string over = Repeated("a&", 6) + Repeated("a=&", 27);
  // This unit has 39 fields in 111 bytes and the one above 33 in 93. More "a=&" fields thin out
  // the costlier nameless ones, which brings the ratio just below the limit.
  const std::string within = Repeated("a&", 6) + Repeated("a=&", 33);
  for (const char* type : {formType, "Content-Type: Application/X-WWW-Form-Urlencoded; charset=UTF-8\r\n"}) {
    EXPECT_EQ(Ask("POST /fields", type, Repeated(over, 2'000'000)).status, 413) << type;
    EXPECT_EQ(Ask("POST /fields", type, Repeated(within, 2'000'000)).status, 200) << type;
  }
  EXPECT_TRUE(called);
  // The same bytes, not URL-encoded, are no form.
  EXPECT_EQ(Ask("POST /hello", "Content-Type: text/plain\r\n", Repeated("a&", 2'000'000)).status, 200);
}

TEST_F(Dispatch, AnUploadIsErasedUnlessTheApplicationTookIt) {
  server->AllowUpload = true;
  server->FilterRequest = [](qvHTTPThread& worker) { return worker.HTTPRequest.Path() != "/refused"; };
  // Adds a file of its own to the received payload and then throws. The clean-up must delete the
  // uploaded file but not this one, as the check after the loop shows.
  RegisterFunction("WEB_FAILING", [own = dir.Write("own", "kept")] {
    Worker().HTTPRequest.Content.As<qvPayload>()->Add(own, PartKind::File);
    throw std::runtime_error("failed");
  });
  for (const char* line :
       {"POST /missing", "POST /refused", "POST /failing", "PUT /a", "PATCH /", "GET /a"}) {
    Ask(line, uploadType, upload);
    // The answer can arrive before the worker is done, so the temporary files are counted once the
    // server is idle.
    ASSERT_TRUE(BecomesIdle());
    EXPECT_THAT(TempFiles(), IsEmpty()) << line;
  }

  EXPECT_TRUE(FExists(dir / "own"));

  auto leaving = Connect();
  // Announces 9999 bytes but sends far fewer. The second part's delimiter completes the first, so
  // the server holds a file while it waits for the rest.
  leaving.Send(Request("POST /hello", uploadType + std::string("Content-Length: 9999\r\n")) + uploadPart +
               uploadPart);
  // Closing before the temporary file exists would leave nothing to clean up, and the test would
  // prove nothing.
  ASSERT_TRUE(Eventually([] { return !TempFiles().empty(); }));
  leaving.Close();
  ASSERT_TRUE(BecomesIdle());
  EXPECT_THAT(TempFiles(), IsEmpty());

  EXPECT_EQ(Ask("POST /hello", uploadType, upload).body, "hello");
  ASSERT_TRUE(BecomesIdle());
  // A function that returns normally is taken to have accepted the upload, so its one file stays
  // for the application.
  EXPECT_EQ(TempFiles().size(), 1U);
}

}  // namespace
}  // namespace quorvel::test
