/*
 * Compares hashes and RC4 output with known vectors, and checks how both treat lengths, wrong
 * arguments and damaged state. Binary results go through Hex, so that a mismatch prints legibly.
 * The RC4 cases pass the key state from QVRC4SETKEY to QVRC4 as a plain string, which is why its
 * size and contents are tested too.
 */
#include "quorvel/net/digest.hpp"

#include <gtest/gtest.h>
#include <openssl/provider.h>

#include <string>

#include "quorvel/host/text.hpp"

#include "support/host.hpp"

namespace quorvel {
namespace {

// Going through unsigned char keeps bytes above 0x7F from giving a negative index: 0xA4 becomes 10
// and 4, hence "a4".
std::string Hex(std::string_view bytes) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) hex += {digits[byte / 16], digits[byte % 16]};
  return hex;
}

TEST(Digest, MatchesPublishedVectorsWithoutTheLegacyProvider) {
  const struct {
    int algorithm;
    std::string_view data;
    std::string_view digest;
  } vectors[] = {
      {HashAlgorithm::MD4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {HashAlgorithm::MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {HashAlgorithm::RIPEMD160, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {HashAlgorithm::SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {HashAlgorithm::SHA1, {}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {HashAlgorithm::SHA224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {HashAlgorithm::SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {HashAlgorithm::SHA384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {HashAlgorithm::SHA512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {HashAlgorithm::Whirlpool, "abc",
       "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c"
       "7181eebdb6c57e277d0e34957114cbd6c797fc9d95d8b582d225292076d4eef5"},
      {HashAlgorithm::MDC2, {}, "52525252525252522525252525252525"},
      {HashAlgorithm::MDC2, "Now is the time for all ", "42e50cd224baceba760bdd2bd409281a"},
      {HashAlgorithm::MDC2, "The quick brown fox jumps over the lazy dog",
       "000ed54e093d61679aefbeae05bfe33a"},
  };
  // MDC2 works on blocks of 8 bytes, so its three inputs cover no block, three whole blocks (24
  // bytes), and five blocks with 3 bytes left over (43).
  for (const auto& [algorithm, data, digest] : vectors) {
    SCOPED_TRACE(algorithm);
    EXPECT_EQ(Hex(QVHASH(algorithm, data).value()), digest);
    // The length argument must stop the hash before "tail". For the empty inputs it is 0, which
    // therefore has to mean no bytes and not the whole string.
    EXPECT_EQ(Hex(QVHASH(algorithm, text::Concat(data, "tail"), data.size()).value()), digest);
    // A length beyond the end is cut to the data.
    EXPECT_EQ(Hex(QVHASH(algorithm, data, data.size() + 1000).value()), digest);
  }
  // Checked after the hashes, so that it also catches a provider loaded by one of them.
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
}

TEST(Digest, UnknownAlgorithmRaises) {
  test::ErrorRecorder recorder;
  EXPECT_EQ(QVHASH(0, "abc"), std::nullopt);
  EXPECT_EQ(QVHASH(11, "abc"), std::nullopt);
  ASSERT_EQ(recorder.errors.size(), 2U);
  EXPECT_EQ(recorder.errors[1].subCode, 753);
  EXPECT_EQ(recorder.errors[1].description, "Invalid hash algorithm.");
  EXPECT_EQ(recorder.errors[1].operation, "qvHash");
}

TEST(Rc4, MatchesPublishedVectorsAndRestartsOnEveryCall) {
  // RFC 6229, the 40-bit key.
  EXPECT_EQ(Hex(QVRC4(QVRC4SETKEY("\x01\x02\x03\x04\x05"), std::string(16, '\0'))),
            "b2396305f03dc027ccc3524a0a1118a8");

  const std::string state = QVRC4SETKEY("Key");
  EXPECT_EQ(state.size(), 1032U);
  EXPECT_EQ(Hex(QVRC4(state, "Plaintext")), "bbf316e8d940af0ad3");
  EXPECT_EQ(Hex(QVRC4(state, "Plaintext", 2)), "bbf3");
  // Both calls start from the same unchanged state and so produce the same key stream, which
  // cancels out. The 1000 is cut to the 9 bytes there are.
  EXPECT_EQ(QVRC4(state, QVRC4(state, "Plaintext", 1000)), "Plaintext");
}

TEST(Rc4, EmptyKeyOrMalformedStateGivesNothing) {
  EXPECT_EQ(QVRC4SETKEY(""), "");

  const std::string state = QVRC4SETKEY("Key");
  // Overwrites one 4-byte field with 0x7FFFFFFF and keeps the length, so that the contents alone
  // are wrong. The last offset used, 1028, is the final field of the 1032 bytes.
  const auto damaged = [&](std::size_t at) { return std::string(state).replace(at, 4, "\xff\xff\xff\x7f"); };
  for (const std::string& malformed : {std::string(), state.substr(1), state + 'x', damaged(0), damaged(4),
                                       damaged(1028), std::string(1032, '\0')}) {
    EXPECT_EQ(QVRC4(malformed, "Plaintext"), "");
  }
}

}  // namespace
}  // namespace quorvel
