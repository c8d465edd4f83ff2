/*
 * Checks the frames that are built, the answer to a handshake key, and the reader that turns bytes
 * back into messages. Built frames are fed to the reader in slices of several sizes, so that
 * builder and reader are tested against each other. Heads written out by hand cover broken input
 * and a huge length whose payload never comes.
 */
#include "quorvel/client/websocket_frame.hpp"

#include <gmock/gmock.h>

#include <set>

#include "quorvel/host/serialize.hpp"

#include "client/websocket_reader.hpp"
#include "support/files.hpp"

namespace quorvel::test {
namespace {

using namespace std::string_literals;
using detail::WebSocketReader;
using Op = WebSocketOpCode;

TEST(WebSocketFrame, HasTheShortestHeadForItsLength) {
  const std::pair<std::size_t, std::string> cases[] = {
      {0, "\x82\x00"s},
      {125, "\x82\x7D"s},
      {126, "\x82\x7E\x00\x7E"s},
      {65535, "\x82\x7E\xFF\xFF"s},
      {65536, "\x82\x7F\x00\x00\x00\x00\x00\x01\x00\x00"s},
  };
  // `head` is a copy because the mask bit is set in it below: for 125 bytes, 0x7D becomes 0xFD.
  for (auto [length, head] : cases) {
    const std::string payload = Noise(length);
    EXPECT_TRUE(__WEBSOCKETFRAME(payload, Op::Binary, true, false) == head + payload) << length;

    const std::string masked = __WEBSOCKETFRAME(payload, Op::Binary);
    head[1] |= '\x80';
    ASSERT_TRUE(masked.starts_with(head)) << length;
    std::string unmasked = masked.substr(head.size() + 4);
    // The four key bytes follow the head and repeat over the payload, so payload byte 5 is XORed
    // with key byte 1.
    for (std::size_t i = 0; i < unmasked.size(); ++i) unmasked[i] ^= masked[head.size() + i % 4];
    EXPECT_TRUE(unmasked == payload) << length;
  }
  EXPECT_EQ(__WEBSOCKETFRAME("a", Op::Text, false, false), "\x01\x01"s + "a");
  EXPECT_EQ(__WEBSOCKETFRAME("", Op::Continuation, true, false), "\x80\x00"s);
}

TEST(WebSocketFrame, KeysUseAllTheirBits) {
  std::set<int> topBits;
  // With an empty payload the masked frame ends in the last byte of its key. 0xC0 keeps two bits
  // of it, which take four values.
  for (int i = 0; i < 200; ++i) topBits.insert(__WEBSOCKETFRAME("").back() & 0xC0);
  EXPECT_EQ(topBits.size(), 4U);
}

TEST(WebSocketFrame, AHostValueIsOneTextFrame) {
  const Value array = Array{1, "two"};
  // A host value overrides the opcode and the FIN flag passed with it: it goes out serialised, as
  // a final text frame.
  EXPECT_EQ(__WEBSOCKETFRAME(array, Op::Binary, false, false),
            __WEBSOCKETFRAME(Var2Bin(array), Op::Text, true, false));
  EXPECT_EQ(__WEBSOCKETFRAME("text", Op::HostValue, false, false),
            __WEBSOCKETFRAME(Var2Bin("text"), Op::Text, true, false));
}

TEST(WebSocketKey, GivesTheSampleOfRFC6455) {
  EXPECT_EQ(__WEBSOCKETKEY("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketReader, GivesTheSameMessagesHoweverTheBytesAreCut) {
  const std::string large = Noise(70000);
  const std::string text = "one, \xE2\x82\xAC" + std::string(126, 'x');
  const std::vector<WebSocketReader::Message> expected = {
      {Op::Ping, "abc"}, {Op::Text, text}, {Op::Binary, large}, {Op::Close, ""}};

  for (const bool fromClient : {false, true}) {  // Masked or not.
    // The cut at 6 falls after the first byte of the three-byte character. The ping completes
    // while the text is still open, so it is expected first.
    const std::string bytes = __WEBSOCKETFRAME(text.substr(0, 6), Op::Text, false, fromClient) +
                              __WEBSOCKETFRAME("abc", Op::Ping, true, fromClient) +
                              __WEBSOCKETFRAME("", Op::Continuation, false, fromClient) +
                              __WEBSOCKETFRAME(text.substr(6), Op::Continuation, true, fromClient) +
                              __WEBSOCKETFRAME(large, Op::Binary, true, fromClient) +
                              __WEBSOCKETFRAME("", Op::Close, true, fromClient);
    for (const std::size_t size : {1UL, 2UL, 3UL, 7UL, 50UL, bytes.size()}) {
      WebSocketReader reader(fromClient);
      std::vector<WebSocketReader::Message> messages;
      for (std::size_t at = 0; at < bytes.size(); at += size) {
        // `Read` takes what it uses off the front of `slice`; an empty result means that the rest
        // must wait for the next slice.
        std::string_view slice = std::string_view(bytes).substr(at, size);
        while (auto message = reader.Read(slice)) messages.push_back(*message);
      }
      EXPECT_TRUE(messages == expected) << size;
      EXPECT_FALSE(reader.Failed());
    }
  }
}

TEST(WebSocketReader, FailsOnAHeadThatBreaksTheProtocol) {
  const std::pair<const char*, std::string> cases[] = {
      {"length beyond 63 bits", "\x82\x7F\x80\x00\x00\x00\x00\x00\x00\x00"s},
      {"fragmented control frame", "\x09\x00"s},
      {"long control frame", "\x89\x7E\x00\x7E"s},
      {"continuation of nothing", "\x80\x00"s},
      {"message inside a message", "\x01\x00\x81\x00"s},
  };
  for (const auto& [name, head] : cases) {
    // A valid empty text frame follows each bad head. The second `Read` must not return it, since
    // a failed reader stays failed.
    const std::string bytes = head + "\x81\x00"s;
    std::string_view input = bytes;
    WebSocketReader reader;
    EXPECT_FALSE(reader.Read(input)) << name;
    EXPECT_TRUE(reader.Failed()) << name;
    EXPECT_FALSE(reader.Read(input)) << name;
  }
}

TEST(WebSocketReader, ReservesNothingOnTheWordOfAHead) {
  const auto mappedPages = [] { return std::stoll(ReadFile("/proc/self/statm")); };
  const std::string bytes = "\x82\x7F\x00\x00\x01\x00\x00\x00\x00\x00"s + "a few bytes";  // 1 TiB
  std::string_view input = bytes;
  WebSocketReader reader;
  const auto before = mappedPages();
  EXPECT_FALSE(reader.Read(input));
  EXPECT_FALSE(reader.Failed());
  // The first number in statm counts mapped pages. With 4 KiB pages, 25,000 are about 100 MB,
  // while 1 TiB would be 268 million.
  EXPECT_LT(mappedPages() - before, 25'000);
}

}  // namespace
}  // namespace quorvel::test
