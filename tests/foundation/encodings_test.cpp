/*
 * Checks the text encodings, bit operations, cipher and attribute search, mostly by tables of
 * input and expected result. Where a reference exists it is used: RFC 4648 and the base64 command
 * for Base64, and real memory figures for the cost of decoding a query. Many cases pin down what
 * happens to malformed input. The cipher's default seed is shared state, which its test saves and
 * restores.
 */
#include <gtest/gtest.h>

#include <limits>

#include "quorvel/foundation/attribute.hpp"
#include "quorvel/foundation/base64.hpp"
#include "quorvel/foundation/bits.hpp"
#include "quorvel/foundation/cipher.hpp"
#include "quorvel/foundation/hex.hpp"
#include "quorvel/foundation/url_encoding.hpp"

#include "foundation/url_decode_cost.hpp"
#include "host/heap_cost.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace quorvel {
namespace {

using namespace std::string_literals;
using Pairs = std::initializer_list<std::pair<std::string, std::string>>;

TEST(Base64, GivesTheVectorsOfRfc4648) {
  for (const auto& [data, encoded] : Pairs{{"", ""},
                                           {"f", "Zg=="},
                                           {"fo", "Zm8="},
                                           {"foo", "Zm9v"},
                                           {"foob", "Zm9vYg=="},
                                           {"fooba", "Zm9vYmE="},
                                           {"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(QVBASE64ENCODE(data), encoded);
    EXPECT_EQ(QVBASE64DECODE(encoded), data);
  }
}

TEST(Base64, BreaksLinesAsCoreutilsDoes) {
  // 57 bytes encode to 76 characters, a full line, so the sizes lie just below, at and above one
  // line and two.
  for (const std::size_t size : {1, 56, 57, 58, 114, 115, 10000}) {
    const std::string data = test::Noise(size);
    const std::string lines = test::RunCommand({"base64"}, data).output;
    // The command ends every line with LF, the last one included. Here lines are joined by CRLF
    // with nothing after the last, so the final LF is trimmed before the others are replaced.
    EXPECT_EQ(QVBASE64ENCODE(data, true), text::Replace(text::RTrim(lines, "\n"), "\n", "\r\n")) << size;
    EXPECT_EQ(QVBASE64ENCODE(data), text::Replace(lines, "\n", "")) << size;
    EXPECT_EQ(QVBASE64DECODE(lines), data) << size;
  }
}

TEST(Base64, SkipsLineBreaksAnywhere) {
  const std::string encoded = "Zm9vYmFyYg==";
  // The second break goes in at or before the first, so the loops cover each pair of positions,
  // also inside the padding and at both ends.
  for (std::size_t first = 0; first <= encoded.size(); ++first) {
    for (std::size_t second = 0; second <= first; ++second) {
      const std::string broken = std::string(encoded).insert(first, "\r\n").insert(second, "\n");
      EXPECT_EQ(QVBASE64DECODE(broken), "foobarb") << broken;
    }
  }
}

TEST(Base64, DecodesSloppyInput) {
  // Missing padding is tolerated, but a single leftover character gives no byte. Padding in the
  // middle and unknown characters count as zero bits: "*", 0xFF and the blank give 0 and "B" gives
  // 1, which makes the bytes 0, 0, 1, and the lone "i" is dropped.
  for (const auto& [encoded, data] : Pairs{{"YWI", "ab"},
                                           {"YQ", "a"},
                                           {"Y", ""},
                                           {"YWJj\r\nY\r\n", "abc"},
                                           {"\r\n", ""},
                                           {"YQ==YQ==", "a\0\0a"s},
                                           {"YQ\0\0"s, "a"},
                                           {"*\xFF Bi", "\0\0\1"s}}) {
    EXPECT_EQ(QVBASE64DECODE(encoded), data) << encoded;
  }
}

TEST(Percent, EscapesAllButTheSafeSet) {
  EXPECT_EQ(QVESCAPE("a b&c*'~()!-_.\xE9\0"s), "a%20b%26c%2A%27~()!-_.%E9%00");
  // The second argument names further characters to leave as they are.
  EXPECT_EQ(QVESCAPE("a b&c\xE9", "&\xE9"), "a%20b&c\xE9");
  const std::string data = test::Noise(5000);
  EXPECT_EQ(QVUNESCAPE(QVESCAPE(data)), data);
}

TEST(Percent, DecodesOnceAndKeepsWhatIsNoEscape) {
  // Decoded text is not looked at again, so "%2541" stops at "%41". In "%4%41" the first percent
  // sign begins no valid escape and stays, while the second is still decoded. A plus sign stays a
  // plus here, unlike in a query.
  for (const auto& [escaped, plain] :
       Pairs{{"%41%4a%zz%4", "AJ%zz%4"}, {"%2541", "%41"}, {"%%41+%", "%A+%"}, {"%4%41", "%4A"}}) {
    EXPECT_EQ(QVUNESCAPE(escaped), plain);
  }
}

TEST(Percent, JoinsAndSplitsQueries) {
  EXPECT_EQ(QVURLENCODE({{"a b", 1}, {"c", "x=y"}, {"d", {}}}), "a%20b=1&c=x%3Dy&d=");
  // Empty pieces and a bare "=" are skipped. A value without a name is named after its place in
  // the result, so "b" becomes "2" and "v" becomes "5". Only the first "=" separates, which leaves
  // "=b" as a value.
  EXPECT_EQ(QVURLDECODE("a=1&&b&c=x+y%21%2B&=&a==b&=v&e+f="),
            (VariableList{{"a", "1"}, {"2", "b"}, {"c", "x y!+"}, {"a", "=b"}, {"5", "v"}, {"e f", ""}}));
  EXPECT_TRUE(QVURLDECODE("").empty());
}

// The reckoning that bounds a peer's form, against what the pairs that it reckons take.
TEST(Percent, ReckonsWhatTheDecodedPairsTakeExactly) {
  // The 15 and 16 characters lie on either side of the length at which libstdc++ strings go to the
  // heap. "%41" to "%46" take 18 characters but decode to 6, so the reckoning must go by the
  // decoded length.
  for (const std::string& query :
       {""s, "&&=&"s, "a&"s, "a=&b=&c="s, "a=1&&b&c=x+y%21&=&a==b"s,
        std::string(15, 'n') + "=" + std::string(16, 'v'), "%41%42%43%44%45%46=x&k=" + std::string(300, 'v'),
        std::string(1000, 'a') + "&" + std::string(1000, '&')}) {
    const VariableList pairs = QVURLDECODE(query);
    std::size_t held = detail::AllocationCost(pairs.capacity() * sizeof(Variable));
    for (const auto& [name, value] : pairs) held += detail::TextCost(name) + detail::TextCost(value);
    // Spare room in the list would take memory beyond what its pairs need.
    EXPECT_EQ(pairs.capacity(), pairs.size()) << query;
    EXPECT_EQ(detail::URLDecodeCost(query), held) << query;
  }
}

TEST(Hex, ConvertsNumbersBothWays) {
  constexpr auto largest = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(QVDEC2HEX(0), "0");
  EXPECT_EQ(QVDEC2HEX(4096), "1000");
  EXPECT_EQ(QVDEC2HEX(largest), "7FFFFFFFFFFFFFFF");
  EXPECT_EQ(QVDEC2HEX(-1), "");
  EXPECT_EQ(QVHEX2DEC(" 00ff"), 255);
  // A character that is no digit counts as 0 but still takes a place: 1 * 16 + 0 = 16, and "ff "
  // gives 255 * 16 = 4080. Leading blanks are skipped.
  EXPECT_EQ(QVHEX2DEC("1G"), 16);
  EXPECT_EQ(QVHEX2DEC("ff "), 4080);
  EXPECT_EQ(QVHEX2DEC("7FFFFFFFFFFFFFFE"), largest - 1);
  // A number too large for 64 bits stops at the largest value instead of wrapping.
  EXPECT_EQ(QVHEX2DEC("10000000000000001"), largest);
}

TEST(Bits, UseTheLow32BitsAndGiveSignedResults) {
  EXPECT_EQ(QVAND(4294967295, 255), 255);
  EXPECT_EQ(QVOR(0, 4294967295), -1);
  EXPECT_EQ(QVNOT(0), -1);
  // Fractions are dropped towards zero, so 1.9 counts as 1, and 1 xor 3 is 2.
  EXPECT_EQ(QVXOR(1.9, 3), 2);
  EXPECT_EQ(QVOR(-1.9, 0), -1);
  EXPECT_EQ(QVOR(1e300, std::nan("")), 0);
  EXPECT_EQ(QVSHL(1, 31), -2147483648);
  // The shift count wraps at 32, so 32 shifts by nothing. Without a count the shift is by one.
  EXPECT_EQ(QVSHL(1, 32), 1);
  EXPECT_EQ(QVSHL(3), 6);
  // Zeros come in from the left, so the 32 set bits of -1 leave four, which is 15.
  EXPECT_EQ(QVSHR(-1, 28), 15);
  EXPECT_EQ(QVSHR(-1), 2147483647);
  EXPECT_EQ(QVU32(-1), 4294967295);
}

TEST(Cipher, KeepsTheKeyStreamThatPeersRelyOn) {
  const std::string zeros(100000, '\0');
  // Encrypting zeros lays the key stream open. Its first bytes are fixed below because a different
  // stream would make data from existing peers unreadable.
  const std::string keys = QVCRYPT(zeros);
  EXPECT_EQ(QVBASE64ENCODE(keys.substr(0, 6)), "YAbys6iu");
  EXPECT_EQ(keys.find('\xFF'), std::string::npos);
  EXPECT_EQ(QVCRYPT(keys), zeros);
}

TEST(Cipher, TakesALengthAndASeed) {
  const std::string plain = "attack at dawn";
  // A length beyond the end takes the whole text.
  const std::string seeded = QVCRYPT(plain, 1000, -12345678901234);
  EXPECT_NE(seeded, QVCRYPT(plain));
  const auto previous = CryptSeed();
  // With the same seed as default, a call without a seed must decrypt what was encrypted with an
  // explicit one.
  CryptSeed(-12345678901234);
  EXPECT_EQ(QVCRYPT(seeded), plain);
  EXPECT_EQ(QVCRYPT(seeded, 6), "attack");
  CryptSeed(previous);
}

TEST(Attribute, FindsValuesInEveryNotation) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;
  };
  // Names match in any case, and quotes or brackets are taken off the value. An unquoted value in
  // "a=1;b=2 c=3" runs on to the blank, but in "a=1;b=2", which has none, it ends at the
  // semicolon. An open quote reaches to the end of the text.
  for (const Case& c : std::initializer_list<Case>{
           {R"(multipart/related; type="text/XML"; boundary=abc)", "TYPE", "text/XML"},
           {R"(multipart/related; type="text/XML"; Boundary=abc)", "boundary", "abc"},
           {"text/html; charset=utf-8; x=1", "charset", "utf-8"},
           {"a=1;b=2", "a", "1"},
           {"a=1;b=2 c=3", "a", "1;b=2"},
           {"id=[x y]", "id", "x y"},
           {R"(a='x "y"' b=2)", "a", R"(x "y")"},
           {R"(a="" b="2")", "a", ""},
           {R"(xname="1" name="2")", "name", "1"},
           {R"(a="open; end)", "a", "open; end"},
           {"a= b", "a", ""},
           {"a=", "a", ""},
           {"a=1", "b", ""}}) {
    EXPECT_EQ(QVXMLGETATTRIBUTE(c.text, c.name), c.value) << c.text;
  }
  // Without a name the text comes back unchanged.
  EXPECT_EQ(QVXMLGETATTRIBUTE("a=1"), "a=1");
}

}  // namespace
}  // namespace quorvel
