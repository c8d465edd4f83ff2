/*
 * Feeds requests and responses to a `MessageReader` and checks where each message ends, what its
 * body is and what is left for the next one. Nearly all cases go through `ExpectAtEveryCut`, which
 * reads the same bytes once for every place where they can be split and once byte by byte, so a
 * result may not depend on how the network delivers them. One message object serves many readings,
 * with its limits and request method set beforehand. The last test checks the buffer that collects
 * a body.
 */
#include "http/message_reader.hpp"

#include <gtest/gtest.h>

#include "quorvel/host/text.hpp"
#include "quorvel/http/request.hpp"
#include "quorvel/http/response.hpp"

#include "support/files.hpp"

namespace quorvel::detail {
namespace {

using namespace std::string_literals;

// Small, so that short texts can reach it. Some cases below spell out sizes that follow from it
// and must change with it.
constexpr std::int64_t headLimit = 100;
// Put behind a message to show that the reader stops exactly at its end: this text must be left
// over unchanged.
const std::string next = "GET /next HTTP/1.1\r\nHost: h\r\n\r\n";

// A refused message is described by its progress alone, so `{Progress::Malformed}` also stands for
// an empty body and an empty rest.
struct Outcome {
  Progress progress = Progress::Complete;
  std::string body;
  std::string rest;
  bool endsConnection = false;

  bool operator==(const Outcome&) const = default;
  friend void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << static_cast<int>(outcome.progress) << " [" << outcome.body << "] [" << outcome.rest << "] "
         << outcome.endsConnection;
  }
};

/// Reads the first `first` bytes as one slice, and the others in slices of `size`.
Outcome ReadSliced(qvHTTPMessage& message, std::string_view wire, std::size_t first, std::size_t size) {
  // `Reset` clears what the last reading left, but the limits and `RequestMethod` have to survive
  // it, since callers set them once for many readings.
  MessageReader reader(message.Reset());
  for (std::size_t count = first; !wire.empty() && reader.progress() == Progress::NeedsMore; count = size) {
    // The slice is a copy that dies at the end of the round, so the reader must not keep a view
    // into it.
    const std::string slice(wire.substr(0, count));
    std::string_view input = slice;
    reader.Read(input);
    // `Read` moves `input` past what it took. If 3 of 10 bytes are left, 7 are removed and the 3
    // stay in `wire` as the rest.
    wire.remove_prefix(slice.size() - input.size());
  }
  // The end of input completes a body that runs to the end of the connection and turns an
  // unfinished message into `CutShort`. An outcome already reached has to stay as it is.
  if (reader.EndOfInput() != Progress::Complete) return {reader.progress()};
  return {Progress::Complete, message.Content.Text(), std::string(wire), message.EndsConnection()};
}

void ExpectAtEveryCut(qvHTTPMessage& message, const std::string& wire, const Outcome& expected) {
  SCOPED_TRACE(wire);
  message.MaxHeaderBytes = headLimit;
  // Both ends count: a cut at 0 begins with an empty slice, and one at the full size hands over
  // everything at once.
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    ASSERT_EQ(ReadSliced(message, wire, cut, wire.size()), expected) << "cut at " << cut;
  }
  ASSERT_EQ(ReadSliced(message, wire, 1, 1), expected) << "byte by byte";
}

// `headers` comes without its last line end, which is added here together with the empty line. The
// host is there because a request of HTTP/1.1 is refused without one.
std::string Post(const std::string& headers, const std::string& body = "") {
  return "POST / HTTP/1.1\r\nHost: h\r\n" + headers + "\r\n\r\n" + body;
}

std::string Chunked(const std::string& body) { return Post("Transfer-Encoding: Chunked", body); }

/// A request whose head has exactly `size` bytes.
std::string HeadOfSize(std::size_t size) { return Post("X: " + std::string(size - Post("X: ").size(), 'x')); }

TEST(MessageReader, FindsTheEndOfARequest) {
  struct Case {
    std::string wire, body;
    bool endsConnection = false;
  };
  // Three times the head limit, to show that the limit does not apply to a body. The length 300
  // and the chunk size 12C below both mean this size.
  const std::string large(3 * headLimit, 'b');
  qvHTTPRequest request;
  // Chunk sizes are hexadecimal: `a` covers the 10 bytes of `0123\r\n6789`, whose line end is data
  // and not the end of the chunk, and `0B` the 11 of `hello world`.
  for (const Case& each : std::vector<Case>{
           {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", ""},
           {"\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n", ""},
           {HeadOfSize(headLimit), ""},
           {Post("Content-Length: 0"), ""},
           {Post("Content-Length: 300", large), large},
           {Post("Content-Length: 3\r\ncontent-length:\t3", "abc"), "abc"},
           {Post("Content-Type: multipart/mixed\r\nContent-Length: 3", "abc"), "abc"},
           {Chunked("0\r\n\r\n"), ""},
           {Chunked("a;x=1\r\n0123\r\n6789\r\n0B \t;y\r\nhello world\r\n0;z\r\nSum: 1\r\n\r\n"),
            "0123\r\n6789hello world"},
           {Chunked("12C\r\n" + large + "\r\n0\r\n\r\n"), large},
           {Post("Connection: TE, Close"), "", true},
           {"GET / HTTP/1.0\r\n\r\n", "", true},
           // A proxy might see these end elsewhere, so nothing behind them is a request.
           {Post("X: tab\tand \xe9\xff"), ""},
       }) {
    // `next` follows even where the connection ends, and has to be left unread there too.
    ExpectAtEveryCut(request, each.wire + next, {Progress::Complete, each.body, next, each.endsConnection});
  }
}

TEST(MessageReader, RefusesMalformedRequests) {
  // One such half fits within the head limit. Two of them in a chunk's size line or in the
  // trailers make more than 100 bytes, so those parts are bounded as well.
  const std::string half(headLimit / 2, 'x');
  qvHTTPRequest request;
  // Two of the lengths are chosen to wrap around in 64 bits: 18446744073709551619 would become 3
  // and the chunk size 10000000000000001 would become 1, just the bytes that follow. A reader that
  // did not check for overflow would accept both.
  for (const std::string& wire : std::vector<std::string>{
           "GET\r\n\r\n",
           "GET /\r\n\r\n",
           "GET HTTP/1.1\r\nHost: h\r\n\r\n",
           "GET / HTTP/\r\n\r\n",
           "GET /\nContent-Length: 5 HTTP/1.1\r\nHost: h\r\n\r\n",
           Post("Content-Length : 3", "abc"),
           Post("Name\t: value"),
           Post("Transfer-Encoding\v: chunked"),
           Post("Content-Length: 3,", "abc"),
           Post("Content-Length: -1"),
           Post("Content-Length: +3", "abc"),
           Post("Content-Length: 3x", "abc"),
           Post("Content-Length:"),
           Post("Content-Length: 18446744073709551619", "abc"),
           Post("Content-Length: 3\r\nContent-Length: 4", "abcd"),
           Post("Transfer-Encoding: gzip"),
           Post("Transfer-Encoding: gzip, chunked", "0\r\n\r\n"),
           Chunked("\r\n"),
           Chunked("g\r\n"),
           Chunked("-1\r\n"),
           Chunked("0x1\r\na\r\n0\r\n\r\n"),
           // A size begins its line, and only blanks and an extension may follow it.
           Chunked(" 1\r\na\r\n0\r\n\r\n"),
           Chunked("\t1\r\na\r\n0\r\n\r\n"),
           Chunked("1\r\na\r\n 0\r\n\r\n"),
           Chunked("1 2\r\na\r\n0\r\n\r\n"),
           Chunked("1x\r\na\r\n0\r\n\r\n"),
           Chunked("+1\r\na\r\n0\r\n\r\n"),
           // A request of HTTP/1.1 names one valid host.
           "GET / HTTP/1.1\r\n\r\n",
           "GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n",
           "GET / HTTP/1.1\r\nHost: a b\r\n\r\n",
           "GET small.txt HTTP/1.1\r\nHost: h\r\n\r\n",
           Chunked("10000000000000001\r\na\r\n0\r\n\r\n"),
           Chunked("1\na\r\n0\r\n\r\n"),
           Chunked("1;\rx\r\na\r\n0\r\n\r\n"),
           Chunked("0\r\n\r\r\n\r\n"),
           Chunked("1\r\nab\r\n0\r\n\r\n"),
           Chunked("1\r\na\rx0\r\n\r\n"),
           Chunked("1;" + half + half + "\r\na\r\n0\r\n\r\n"),
           Chunked("0\r\nA: " + half + "\r\nB: " + half + "\r\n\r\n"),
           // A header name is a token, and no control character but a tab is in a line.
           Post("Content\0-Length: 3"s, "abc"),
           Post("X: a\rContent-Length: 3"),
           Post("\vContent-Length: 3"),
           Post("X: a\x01"),
           Post("X: a\x7f"),
           Post("X: a\r\n b\0"s),
           // Some readers pass over such a line or join it to the one before, and would see another length.
           Post(" Content-Length: 3", "abc"),
           Post("\tContent-Length: 3", "abc"),
           Post("X: a\r\n Content-Length: 3"),
           Post("Content-Length:\r\n 3", "abc"),
           Post("X: a\nContent-Length: 3", "abc"),
           Post("X: a\r\n\nContent-Length: 3", "abc"),
           Post("Content-Length: 6\r\nTransfer-Encoding: chunked", "100\r\nabcdef"),
           "PUT / HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n100\r\nabc",
           Post("Na(me: value"),
           Post("No colon"),
           Post(": value"),
           "GET /a\tb HTTP/1.1\r\nHost: h\r\n\r\n",
           "GET /a b HTTP/1.1\r\nHost: h\r\n\r\n",
           "GET  / HTTP/1.1\r\nHost: h\r\n\r\n",
           "G@T / HTTP/1.1\r\nHost: h\r\n\r\n",
           " GET / HTTP/1.1\r\nHost: h\r\n\r\n",
           "GET / http/1.1\r\n\r\n",
       }) {
    // The end of input must not turn the verdict into `CutShort`, wherever the cut was.
    ExpectAtEveryCut(request, wire, {Progress::Malformed});
  }
}

TEST(MessageReader, RefusesWhatCannotBeAStartLineWithoutWaitingForItsEnd) {
  qvHTTPRequest request;
  // None of these has a line end, so a reader that waited for one would report `CutShort`. The `s`
  // suffix keeps the zero bytes in the texts.
  for (const std::string& wire : {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"s, "\x80\x81"s, "GET /\0"s}) {
    ExpectAtEveryCut(request, wire, {Progress::Malformed});
  }
  qvHTTPResponse response;
  ExpectAtEveryCut(response, "\x15\x03\x03\x00\x02\x02\x46", {Progress::Malformed});
}

TEST(MessageReader, TakesRequestsOfHTTP10And11Only) {
  qvHTTPRequest request;
  for (const char* version : {"0.9", "1.2", "2.0", "9.9"}) {
    // A version has an outcome of its own, and it comes before the check for a host, which these
    // requests lack.
    ExpectAtEveryCut(request, text::Concat("GET / HTTP/", version, "\r\n\r\n"),
                     {Progress::UnsupportedVersion});
  }
  qvHTTPResponse response;
  response.RequestMethod = "GET";
  // A response is held to its framing and not to its version: one byte is the body and the other
  // is left over.
  ExpectAtEveryCut(response, "HTTP/2.0 200 OK\r\nContent-Length: 1\r\n\r\nab",
                   {Progress::Complete, "a", "b"});
}

TEST(MessageReader, AsksForTheBodyOnlyWhereThatIsExpectedAndCanBeTaken) {
  struct Case {
    std::string wire;
    Progress progress;
    int continues;
  };
  qvHTTPRequest request;
  for (const auto& [wire, progress, continues] : std::vector<Case>{
           {Post("Expect: 100-Continue\r\nContent-Length: 1", "a"), Progress::Complete, 1},
           {Post("Expect: 100-continue,\r\nContent-Length: 10", "a"), Progress::MessageTooLarge, 0},
           {"POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\na", Progress::Complete, 0},
           {Post("Expect: 100-continue, later\r\nContent-Length: 1", "a"), Progress::ExpectationFailed, 0},
           {Post("Expect: 200-ok"), Progress::ExpectationFailed, 0},
       }) {
    SCOPED_TRACE(wire);
    // Leaves room for one byte more than the wire has. The second case declares 10 body bytes and
    // brings 1, so its whole size would be 9 more than the wire and is refused.
    request.MaxMessageBytes = std::ssize(wire) + 1;
    int asked = 0;
    MessageReader reader(request.Reset());
    // Counts the calls, as there must be one at most. The first case expects it even though the
    // body is already in the same input.
    reader.onContinue = [&] { ++asked; };
    std::string_view input = wire;
    reader.Read(input);
    EXPECT_EQ(reader.progress(), progress);
    EXPECT_EQ(asked, continues);
  }
}

TEST(MessageReader, NeverTakesAPartForTheWhole) {
  qvHTTPRequest request;
  for (const std::string& wire : {Post("Content-Length: 3", "abc"), Chunked("1\r\na\r\n0\r\nT: 1\r\n\r\n")}) {
    // Stops before the full size, so each text is a true beginning of the message, from nothing at
    // all to all but the last byte.
    for (std::size_t size = 0; size < wire.size(); ++size) {
      ExpectAtEveryCut(request, wire.substr(0, size), {Progress::CutShort});
    }
  }
  // No memory could hold what these announce.
  ExpectAtEveryCut(request, Post("Content-Length: 9223372036854775807", "some more than a few bytes"),
                   {Progress::CutShort});
  // This size is the largest that a signed 64-bit number holds, so adding the bytes already read
  // to it would overflow.
  ExpectAtEveryCut(request, Chunked("7FFFFFFFFFFFFFFF\r\nsome more than a few bytes"), {Progress::CutShort});
}

TEST(MessageReader, KeepsToTheLimits) {
  qvHTTPRequest request;
  ExpectAtEveryCut(request, HeadOfSize(headLimit + 1), {Progress::HeadTooLarge});
  // Empty lines before the start line are skipped but still counted, or a peer could send them
  // without end.
  ExpectAtEveryCut(request, std::string(headLimit + 1, '\n'), {Progress::HeadTooLarge});

  const std::string wire = Post("Content-Length: 3", "abc");
  // The limit covers head and body together. The exact size passes, and one byte less does not.
  request.MaxMessageBytes = std::ssize(wire);
  ExpectAtEveryCut(request, wire + next, {Progress::Complete, "abc", next});
  --request.MaxMessageBytes;
  ExpectAtEveryCut(request, wire + next, {Progress::MessageTooLarge});
  // A declared length is refused before any of the body has come.
  ExpectAtEveryCut(request, Post("Content-Length: 3"), {Progress::MessageTooLarge});

  const std::string chunked = Chunked("3\r\nabc\r\n0\r\n\r\n");
  // For chunks the limit counts the size lines and line ends as well, not just the three bytes of
  // the body.
  request.MaxMessageBytes = std::ssize(chunked);
  ExpectAtEveryCut(request, chunked + next, {Progress::Complete, "abc", next});
  --request.MaxMessageBytes;
  ExpectAtEveryCut(request, chunked + next, {Progress::MessageTooLarge});
}

TEST(MessageReader, FindsTheEndOfAResponse) {
  struct Case {
    std::string method, head;
    Outcome outcome;
  };
  // Every case is followed by `abc`. Here all of it is left over, even where a length of 2 is
  // declared, while `toEnd` takes all of it and leaves the connection unusable for more.
  const Outcome bodiless{Progress::Complete, "", "abc"};
  const Outcome toEnd{Progress::Complete, "abc", "", true};
  qvHTTPResponse response;
  // The request method and the status decide before the headers do: an answer to HEAD and a 101,
  // 204 or 304 have no body whatever they declare. A CONNECT has none if it succeeds, but the 407
  // has its two bytes.
  for (const Case& each : std::vector<Case>{
           {"GET", "HTTP/1.1 200\r\nContent-Length: 2", {Progress::Complete, "ab", "c"}},
           {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 2", bodiless},
           {"HEAD", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip", bodiless},
           {"CONNECT", "HTTP/1.1 200 OK\r\nContent-Length: 2", bodiless},
           {"CONNECT", "HTTP/1.1 407 No\r\nContent-Length: 2", {Progress::Complete, "ab", "c"}},
           {"GET", "HTTP/1.1 101 Switching\r\nContent-Length: 2", bodiless},
           {"GET", "HTTP/1.1 204 None\r\nTransfer-Encoding: chunked", bodiless},
           {"GET", "HTTP/1.1 304 Same\r\nContent-Length: 2", bodiless},
           {"HEAD", "HTTP/1.1 200 OK", bodiless},
           {"GET", "HTTP/1.1 204 None", bodiless},
           {"GET", "HTTP/1.1 304 Same", bodiless},
           // Without a length or chunks, a body runs to the end of the connection, whatever else is said.
           {"GET", "HTTP/1.1 200 OK", toEnd},
           {"GET", "HTTP/1.1 200 OK\r\nConnection: keep-alive", toEnd},
           {"GET", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive", toEnd},
           {"GET", "HTTP/1.1 200 OK\r\nX: a\r\n b", toEnd},
           {"GET", "HTTP/1.0 200 OK", toEnd},
           {"GET", "HTTP/1.1 200 OK\r\nConnection: close", toEnd},
           {"GET", "SSH-2.0-server", {Progress::Malformed}},
           // What servers send beside the rules for a request's head, but framed clearly.
           {"GET",
            "HTTP/1.1 200 All\tgood\r\nX Y: z\r\nNo colon\r\nX: \x01\r\nContent-Length: 2",
            {Progress::Complete, "ab", "c"}},
           {"GET", "HTTP/1.1 200 OK\r\nContent-Length : 2", {Progress::Malformed}},
       }) {
    // Set before reading, because the response itself does not tell which method it answers.
    response.RequestMethod = each.method;
    ExpectAtEveryCut(response, each.head + "\r\n\r\nabc", each.outcome);
  }
}

TEST(MessageReader, TakesAStatusOfThreeDigitsAlone) {
  const std::pair<std::string, int> admitted[] = {
      {"HTTP/1.1 200 OK", 200},        {"HTTP/1.1 200", 200},     {"HTTP/1.1 200 ", 200},
      {"HTTP/1.1 404 Not Found", 404}, {"HTTP/1.1 599 Odd", 599}, {"HTTP/1.1 302 \tMoved", 302},
      {"HTTP/1.1 999 x y z", 999},
  };
  qvHTTPResponse response;
  for (const auto& [line, code] : admitted) {
    ExpectAtEveryCut(response, line + "\r\nContent-Length: 2\r\n\r\nabc", {Progress::Complete, "ab", "c"});
    // The message still holds the last reading of `ExpectAtEveryCut`, the one byte by byte.
    EXPECT_EQ(response.StatusCode, code) << line;
  }
  for (const std::string line : {"HTTP/1.1 2000 OK", "HTTP/1.1 0200 OK", "HTTP/1.1  200 OK", "HTTP/1.1 20 OK",
                                 "HTTP/1.1 20", "HTTP/1.1 2OO OK", "HTTP/1.1 200OK", "HTTP/1.1 099 Low",
                                 "HTTP/1.1 +20 OK", "HTTP/1.1", "HTTP/1.1 ", "ICY 200 OK", "200 OK"}) {
    ExpectAtEveryCut(response, line + "\r\nContent-Length: 2\r\n\r\nabc", {Progress::Malformed});
    // The object held 999 from the list above, so 0 also shows that `Reset` clears the code.
    EXPECT_EQ(response.StatusCode, 0) << line;
  }
}

TEST(MessageReader, ReadsAHeadWithBareLineFeeds) {
  // The declared length still frames the body, but the connection is marked as ending, so the `c`
  // left over is not read as another response.
  const Outcome cutAfter{Progress::Complete, "ab", "c", true};
  qvHTTPResponse response;
  // A response may even mix both kinds of line end within one head; the requests at the end of
  // this test may not.
  for (const std::string head :
       {"HTTP/1.1 201 Made\nContent-Length: 2\n\n", "HTTP/1.1 201 Made\r\nContent-Length: 2\n\n",
        "HTTP/1.1 201 Made\nContent-Length: 2\r\n\r\n", "HTTP/1.1 201 Made\nContent-Length: 2\n\r\n",
        "\nHTTP/1.1 201 Made\nX: a\nContent-Length: 2\n\n"}) {
    ExpectAtEveryCut(response, head + "abc", cutAfter);
    EXPECT_EQ(response.StatusCode, 201);
    EXPECT_EQ(response.StatusText, "Made");
  }
  // A body that begins with a line end is not taken for the end of the head.
  ExpectAtEveryCut(response, "HTTP/1.0 200 OK\n\n\n\r\nab", {Progress::Complete, "\n\r\nab", "", true});

  // So may a request's, if all its lines end so; what follows is not taken for the next request.
  qvHTTPRequest request;
  ExpectAtEveryCut(request, "\nGET /a HTTP/1.1\nHost: h\n\n" + next, {Progress::Complete, "", next, true});
  EXPECT_EQ(request.Path(), "/a");
  EXPECT_EQ(request.Host(), "h");
  ExpectAtEveryCut(request, "POST / HTTP/1.0\nContent-Length: 2\n\nabc", cutAfter);
  // Each of these requests mixes the two line ends, in one order or the other, and is refused even
  // where the head is otherwise complete.
  for (const std::string head : {"GET / HTTP/1.1\r\nHost: h\n\n", "GET / HTTP/1.1\nHost: h\r\n\r\n",
                                 "GET / HTTP/1.1\nHost: h\n\r\n", "GET / HTTP/1.0\nX: a\r\n\n"}) {
    ExpectAtEveryCut(request, head, {Progress::Malformed});
  }
}

TEST(MessageReader, DropsABoundedNumberOfContinueResponses) {
  const std::string last = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab";
  std::string wire = last;
  qvHTTPResponse response;
  for (int i = 0; i < MessageReader::maxDroppedResponses; ++i)
    wire.insert(0, "HTTP/1.1 100 Continue\r\n\r\n");
  // The first slice holds the whole wire, so the size of 0 for later slices is not used.
  EXPECT_EQ(ReadSliced(response, wire, wire.size(), 0).body, "ab");

  // One more than may be dropped: the last of the 100 responses is then delivered as the message
  // itself, and the real response is left over.
  wire.insert(0, "HTTP/1.1 100 Continue\r\n\r\n");
  EXPECT_EQ(ReadSliced(response, wire, wire.size(), 0).rest, last);
  EXPECT_EQ(response.StatusCode, 100);
}

TEST(BodyText, GrowsWithWhatHasArrived) {
  const std::string body = test::Noise(5'000'003);
  BodyText collected;
  collected.Expect(body.size());
  for (std::string_view rest = body; !rest.empty();) {
    const std::span<char> space = collected.Space();
    // `rest` is what is still expected, so the space offered must not go beyond the announced
    // size.
    ASSERT_LE(space.size(), rest.size());
    // Pieces in place and pieces from elsewhere, in turn.
    const bool inPlace = !space.empty() && rest.size() % 3 != 0;
    // In place, one byte less than the space is filled, so `Append` has to go by the count it is
    // given and not by the space it handed out.
    const std::size_t count =
        inPlace ? rest.copy(space.data(), space.size() - 1) : std::min<std::size_t>(rest.size(), 1001);
    // The view points either into the space just handed out or into `body`, and both must end up
    // in the right order in the same text.
    collected.Append({inPlace ? space.data() : rest.data(), count});
    rest.remove_prefix(count);
  }
  // A plain comparison keeps five million bytes of noise out of a failure message.
  EXPECT_TRUE(collected.Take() == body);

  // The same object is used again after `Take`. It is told to expect 2 to the power of 40 bytes
  // and gets 1000, so the memory it takes has to follow what arrives and not what was announced.
  collected.Expect(std::size_t{1} << 40);
  collected.Append(body.substr(0, 1000));
  collected.Space();
  EXPECT_LT(collected.Take().capacity(), 200'000);
}

}  // namespace
}  // namespace quorvel::detail
