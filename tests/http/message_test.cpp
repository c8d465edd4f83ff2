/*
 * These tests check HTTP messages in memory: a head is parsed into fields, or fields are set and
 * written out as text, and the result is compared with exact lists or wire text. Parsing fills the
 * version, the status or command, the headers and the cookies, with cookies held apart from the
 * other headers. Writing goes the other way and also settles the headers that describe the body,
 * so several tests write the same object repeatedly to show that one call does not disturb the
 * next. Responses are mostly compared through a helper that takes out the lines that vary by time
 * and version.
 */
#include <gmock/gmock.h>

#include "quorvel/foundation/compression.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/http/form.hpp"
#include "quorvel/http/request.hpp"
#include "quorvel/http/response.hpp"
#include "quorvel/net/socket.hpp"

namespace quorvel {
namespace {

using namespace std::string_literals;
using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

/// The text of a response, without the two headers that every one has.
std::string Written(qvHTTPResponse& response) {
  // An empty value keeps the default Server line out of the text, so the expected strings need not
  // name a version.
  response.SetHeader("Server", {});
  std::string wire = response.AsString();
  const std::size_t date = wire.find("Date: ");
  // The count runs from the D of "Date: " through the line feed, hence the + 1. A text without a
  // Date line would make erase throw std::out_of_range.
  return wire.erase(date, wire.find('\n', date) + 1 - date);
}

// Setters return the value they replace, or nullopt if there was none. Names match without regard
// to case, and a replaced header keeps its position and the spelling it was first given.
TEST(Headers, KeepTheirPlaceAndFirstSpelling) {
  qvHTTPMessage message;
  EXPECT_EQ(message.ContentLength(), std::nullopt);
  EXPECT_EQ(message.SetHeader("content-TYPE", "a"), std::nullopt);
  message.ContentLength(1234);
  message.LastModified("then");
  message.SetHeader("X-Number", 5);
  EXPECT_EQ(message.ContentType("b"), "a");
  EXPECT_EQ(message.ContentLength(), 1234);
  EXPECT_EQ(message.Header[0], (Variable{"content-TYPE", "b"}));
  // GetHeader counts from one while the Header list counts from zero, so position 2 is Header[1],
  // the Content-Length that was set second.
  EXPECT_EQ(message.GetHeader(2), "1234");

  message.Content = "text";
  // Clearing the content also removes the headers that describe it, Content-Type and
  // Content-Length. The unrelated ones stay in their order.
  message.ClearContent();
  EXPECT_TRUE(message.Content.isEmpty());
  EXPECT_EQ(message.Header, (VariableList{{"Last-Modified", "then"}, {"X-Number", "5"}}));
}

// The setter returns the state before the change, which is true for a fresh message. The value is
// compared without regard to case but as a whole, so a list that merely contains keep-alive does
// not count.
TEST(Headers, KeepAliveComparesTheWholeValue) {
  qvHTTPMessage message;
  EXPECT_TRUE(message.KeepAlive(false));
  EXPECT_EQ(message.Connection(), "Close");
  EXPECT_FALSE(message.KeepAlive());
  message.Connection("KEEP-ALIVE");
  EXPECT_TRUE(message.KeepAlive());
  message.Connection("keep-alive, Upgrade");
  EXPECT_FALSE(message.KeepAlive());
}

TEST(ParseHeader, ReadsARequest) {
  qvHTTPRequest request;
  // The s suffix keeps the leading NUL and what follows it in the string; as a plain C string it
  // would be empty. The NUL is skipped before the command. The head also holds a folded line, a
  // repeated name, a header without a value and a line without a colon; the last two leave no
  // entry. Parsing stops at the blank line, so "Rest: 1" is not taken for a header.
  request.ParseHeader(
      "\0POST http://h:1/a%20b?x=1 HTTP/1.0\r\nAccept: a\r\nFolded: one\r\n\t two\r\naccept:b \r\nEmpty:\r\n"
      "no colon\r\nCookie: SID=a%20b; x=1;y=2; bare\r\nContent-Type: application/SOAP+xml\r\n\r\nRest: 1"s);
  EXPECT_EQ(request.Command, "POST");
  EXPECT_EQ(request.HTTPVersion, "1.0");
  EXPECT_EQ(request.Authority(), "h:1");
  EXPECT_EQ(request.Path(), "/a b");
  EXPECT_EQ(request.GetVar("x"), "1");
  // The second accept is joined to the first with a comma, under the first spelling, and the
  // folded line is joined with one blank. The Cookie line is missing here because it goes to
  // Cookies.
  EXPECT_EQ(
      request.Header,
      (VariableList{{"Accept", "a, b"}, {"Folded", "one two"}, {"Content-Type", "application/SOAP+xml"}}));
  // Cookies are split at a semicolon followed by a blank, so "x=1;y=2" stays one cookie named x. A
  // piece without an equals sign becomes a value with an empty name.
  EXPECT_EQ(request.Cookies, (CookieList{{"SID", "a b"}, {"x", "1;y=2"}, {"", "bare"}}));
  EXPECT_EQ(request.GetCookie("sid"), "a b");
  EXPECT_TRUE(request.isSOAP);

  // Parsing again on the same object starts afresh: the SOAP flag of the request before must not
  // survive.
  request.ParseHeader("GET / HTTP/1.1\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n\r\n");
  EXPECT_TRUE(request.isWebSocket);
  EXPECT_FALSE(request.isSOAP);
  request.ParseHeader("GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n\r\n");
  EXPECT_FALSE(request.isWebSocket);
}

TEST(ParseHeader, ReadsAResponse) {
  qvHTTPResponse response;
  // Set-Cookie lines are not joined like other repeated headers, since the date in Expires has a
  // comma of its own. Attribute names match in either case, and both cookies named id are kept.
  response.ParseHeader(
      "HTTP/1.0 404 Not Here\r\nSet-Cookie: id=7%21; Path=/App; secure\r\n"
      "set-cookie: id=8; Expires=Mon, 01 Jan 1990 00:00:01 GMT; domain=d\r\nSet-Cookie: bare; "
      "path=/\r\n\r\n");
  EXPECT_EQ(response.HTTPVersion, "1.0");
  EXPECT_EQ(response.StatusCode, 404);
  EXPECT_EQ(response.StatusText, "Not Here");
  EXPECT_TRUE(response.Header.empty());
  EXPECT_EQ(
      response.Cookies,
      (CookieList{{.name = "id", .value = "7!", .path = "/App", .secure = true},
                  {.name = "id", .value = "8", .expires = "Mon, 01 Jan 1990 00:00:01 GMT", .domain = "d"},
                  {.value = "bare", .path = "/"}}));
}

// A carriage return ends a line here only together with a line feed. Otherwise the text after it
// would become a header of its own, and the lengths 1 and 9 would compete with the real one, 2.
TEST(ParseHeader, ReadsACarriageReturnThatEndsNoLineAsABlank) {
  qvHTTPResponse response;
  response.ParseHeader(
      "HTTP/1.1 200 OK\rContent-Length: 1\r\nX-A: b\rContent-Length: 9\r\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(response.StatusText, "OK Content-Length: 1");
  EXPECT_EQ(response.GetHeader("X-A"), "b Content-Length: 9");
  EXPECT_EQ(response.ContentLength(), 2);
  // The head stays as it came, so that the connection is not taken for the next answer.
  EXPECT_TRUE(response.Message.starts_with("HTTP/1.1 200 OK\rContent-Length: 1\r\n"));
}

// The path goes out still encoded, so %2F does not turn into a slash that would split the segment.
// The form supplies its own Content-Type, and its three bytes go out uncompressed in spite of the
// level.
TEST(AsString, WritesARequest) {
  qvHTTPRequest request;
  request.Command = "POST";
  request.Parse("http://h:1/a%2Fb?x=1");
  request.SetCookie("gone", 1);
  request.SetCookie("n", 5);
  request.SetCookie("t", "a b;c=%/");
  // An empty value removes the cookie, found without regard to case, and returns its old value,
  // here the number 1 as text.
  EXPECT_EQ(request.SetCookie("GONE", {}), "1");
  request.Content = QVFORM().New("k=v");
  request.CompressLevel = 9;
  EXPECT_EQ(request.AsString(), "POST /a%2Fb?x=1 HTTP/1.1\r\nUser-Agent: " + ProductIdentifier() +
                                    "\r\nAccept: */*\r\nHost: h:1\r\n"
                                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n"
                                    "Cookie: n=5; t=a%20b%3Bc%3D%/\r\n\r\nk=v");
}

TEST(AsString, WritesAResponse) {
  qvHTTPResponse response;
  // The 25 characters before GMT are the weekday, date and time, as in "Mon, 01 Jan 1990
  // 00:00:01". The regular expression must match the whole text, so this also shows that an empty
  // body is not announced by default.
  EXPECT_THAT(response.AsString(),
              MatchesRegex("HTTP/1.1 200 OK\r\nDate: .{25} GMT\r\nServer: Quorvel/[0-9.]+\r\n\r\n"));

  // A status code without a known reason gets the text "299 Unknown", which follows the code
  // itself, so the number appears twice.
  response.Reset().StatusCode = 299;
  response.Content = "abc";
  EXPECT_EQ(Written(response),
            "HTTP/1.1 299 299 Unknown\r\nContent-Length: 3\r\nContent-Type: text/html\r\n\r\nabc");
  // The length is worked out again at each write, so the 3 from the write before must give way to
  // 6.
  response.Content = "longer";
  EXPECT_THAT(Written(response), HasSubstr("Content-Length: 6\r\n"));
  // An answer to HEAD describes the body with the same headers but leaves the body out.
  response.RequestMethod = "HEAD";
  EXPECT_THAT(Written(response), EndsWith("Content-Length: 6\r\nContent-Type: text/html\r\n\r\n"));

  // A 304 has no body, so the content and its type are dropped, even though the type was set by
  // hand.
  response.Reset().RequestMethod = "GET";
  response.StatusCode = 304;
  response.Content = "abc";
  response.ContentType("text/plain");
  EXPECT_EQ(Written(response), "HTTP/1.1 304 Not Modified\r\n\r\n");

  // A length set by hand stands when there is no content. A transfer coding then replaces it,
  // because the two ways of framing exclude each other.
  response.Reset().ContentLength(1000);
  EXPECT_EQ(Written(response), "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
  response.TransferEncoding("chunked");
  EXPECT_EQ(Written(response),
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/html\r\n\r\n");
}

// On a connection that stays open, a client can't tell an empty body from one still to come unless
// a length says so. No announcement is due for 101, 204 and 304, which have no body, nor where
// closing, a given length or chunks already mark the end.
TEST(AsString, AnnouncesAnEmptyBodyWhereAClientWouldWait) {
  struct Case {
    int status;
    std::string header, value;
    bool announced;
  };
  qvHTTPResponse response;
  response.AnnounceEmptyBody = true;
  for (const Case& each : std::vector<Case>{{200, "X", "x", true},
                                            {205, "X", "x", true},
                                            {101, "X", "x", false},
                                            {204, "X", "x", false},
                                            {304, "X", "x", false},
                                            {200, "Connection", "Close", false},
                                            {200, "Content-Length", "7", false},
                                            {200, "Transfer-Encoding", "chunked", false}}) {
    // Reset clears the status and header of the case before, but leaves AnnounceEmptyBody as set
    // ahead of the loop.
    response.Reset().StatusCode = each.status;
    response.SetHeader(each.header, each.value);
    EXPECT_EQ(text::Contains(response.AsString(), "Content-Length: 0\r\n"), each.announced)
        << each.status << each.header;
  }
}

TEST(AsString, LetsNoTextEndItsLine) {
  // The s suffix is needed here too, or the text would stop at the NUL.
  const std::string evil = "a\r\nb\0c"s;
  qvHTTPResponse response;
  response.StatusCode = 200;
  response.StatusText = evil;
  response.SetHeader(evil, evil);
  response.SetCookie(evil, evil, evil, evil, evil);
  // CR, LF and NUL each become one blank, which gives two blanks between a and b. The name and
  // value of a cookie are percent-encoded instead, so they keep their bytes.
  EXPECT_EQ(Written(response),
            "HTTP/1.1 200 a  b c\r\na  b c: a  b c\r\n"
            "Set-Cookie: a%0D%0Ab%00c=a%0D%0Ab%00c; expires=a  b c; path=a  b c; domain=a  b c\r\n\r\n");

  qvHTTPRequest request;
  request.Command = evil;
  request.Query(evil);
  EXPECT_THAT(request.AsString(), testing::StartsWith("a  b c /?a  b c HTTP/1.1\r\n"));
}

// POST, PUT and PATCH normally carry a body, so its absence is stated with a zero length. Chunks
// frame themselves and must not be joined by a length.
TEST(RequestHead, AnnouncesTheEmptyBodyOfAMethodThatCarriesOne) {
  for (const auto& [method, announced] : std::vector<std::pair<std::string, bool>>{
           {"POST", true}, {"PUT", true}, {"PATCH", true}, {"GET", false}, {"DELETE", false}}) {
    qvHTTPRequest request;
    request.Command = method;
    EXPECT_EQ(text::Contains(request.AsString(), "\r\nContent-Length: 0\r\n"), announced) << method;
  }
  qvHTTPRequest streamed;
  streamed.Command = "POST";
  streamed.TransferEncoding("chunked");
  EXPECT_FALSE(text::Contains(streamed.AsString(), "Content-Length"));
}

// Content is compressed from 401 bytes on, at a level above 0. The default type text/html
// qualifies, but not with a charset parameter, and neither does content that already has a content
// coding or goes in chunks.
TEST(Compression, AppliesToLargeResponsesOfTheListedTypes) {
  struct Case {
    std::size_t size;
    int level;
    std::string header, value;
    bool compressed;
  };
  for (const Case& each : std::vector<Case>{{401, 6, "Vary", "Origin", true},
                                            {400, 6, "Vary", "Origin", false},
                                            {401, 0, "Vary", "Origin", false},
                                            {401, 6, "Content-Type", "text/html; charset=utf-8", false},
                                            {401, 6, "Content-Encoding", "deflate", false},
                                            {401, 6, "Transfer-Encoding", "chunked", false}}) {
    SCOPED_TRACE(each.header);
    const std::string content(each.size, 'x');
    qvHTTPResponse response;
    response.CompressLevel = each.level;
    response.Content = content;
    response.SetHeader(each.header, each.value);
    std::string body;
    // With a string passed in, the body is put there and the returned text is the head alone.
    EXPECT_THAT(response.AsString(body, true), EndsWith("\r\n\r\n"));
    // Under a transfer coding the body goes in a chunk, 0x191 bytes long, and the last chunk.
    const std::string sent =
        each.header == "Transfer-Encoding" ? "191\r\n" + content + "\r\n0\r\n\r\n" : content;
    EXPECT_EQ(each.compressed ? QVZUNCOMPRESS(body, each.size) : body, sent);
    EXPECT_EQ(response.Vary() == "Accept-Encoding", each.compressed);
  }
}

// Writing must leave Content as it was: compressing the compressed bytes on the second call would
// change the message. The length of 1000 set by hand gives way to the compressed size.
TEST(Compression, GivesTheSameMessageEachTime) {
  const std::string content(1000, 'x');
  qvHTTPResponse response;
  response.CompressLevel = 6;
  response.Content = content;
  response.ContentLength(1000);
  const std::string first = Written(response);
  EXPECT_EQ(response.ContentEncoding(), "deflate");
  EXPECT_EQ(response.ContentLength(), text::Cut(first, "\r\n\r\n").after.size());
  EXPECT_EQ(Written(response), first);

  // The deflate header left by the earlier writes must not be taken for one set by the caller.
  // With level 0 it goes away again and the length returns to 1000.
  response.CompressLevel = 0;
  EXPECT_THAT(Written(response),
              AllOf(EndsWith(content), HasSubstr("Length: 1000\r\n"), Not(HasSubstr("deflate"))));
}

// Name and path together identify a cookie, with the name compared without regard to case and
// blanks around it cut off. The same name under no path, /a and /b therefore makes three cookies.
TEST(SetCookie, KeepsOneCookieForEachNameAndPath) {
  qvHTTPResponse response;
  EXPECT_EQ(response.SetCookie(" id ", " 1 ", "never"), std::nullopt);
  EXPECT_EQ(response.SetCookie("ID", "2", "soon"), "1");
  response.SetCookie("id", "3", Date(2030, 6, 15), "/a", "d", true);
  response.SetCookie("id", "4", {}, "/b");
  // Without a value the call removes the cookie, but just the one whose path also matches. The one
  // under /a stays.
  EXPECT_EQ(response.SetCookie("id", std::nullopt, {}, "/b"), "4");
  EXPECT_EQ(response.SetCookie("other", std::nullopt), std::nullopt);
  // The pattern leaves the weekday, the last digit of the day and the time open, since a local
  // date written in GMT can fall on the day before.
  EXPECT_THAT(
      Written(response),
      MatchesRegex("HTTP/1.1 200 OK\r\nSet-Cookie: id=2; expires=never\r\n"
                   "Set-Cookie: id=3; expires=..., 1. Jun 2030 .{8} GMT; path=/a; domain=d; secure\r\n\r\n"));
  // Called without arguments, SetCookie hands back the list and empties it.
  EXPECT_EQ(response.SetCookie().size(), 2);
  EXPECT_TRUE(response.Cookies.empty());
}

// The default for secure is settled when the cookie is set, from whether the socket has a TLS
// context at that moment. The earlier cookie stays as it was, and an explicit false wins over the
// default.
TEST(SetCookie, IsSecureByDefaultOverTLS) {
  const auto socket = QVSOCKET().New();
  qvHTTPResponse response(socket);
  response.SetCookie("plain", "1");
  socket->SetSSLContext(QVSSLCONTEXT().New());
  response.SetCookie("tls", "1");
  response.SetCookie("chosen", "1", {}, {}, {}, false);
  EXPECT_EQ(response.Cookies,
            (CookieList{{"plain", "1"}, {.name = "tls", .value = "1", .secure = true}, {"chosen", "1"}}));
}

}  // namespace
}  // namespace quorvel
