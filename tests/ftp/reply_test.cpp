/*
 * Checks how a stream of bytes becomes separate FTP replies, and how values are read out of the
 * text of one reply. Read plays the part of a socket: it feeds slices to a ReplyReader and drains
 * the complete replies after each, so a test can demand the same result for different cuts. The
 * later tests hand literal texts to parsing functions, where unusable input has to give an empty
 * result and not a guess.
 */
#include <gmock/gmock.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ftp/reply_reader.hpp"
#include "ftp/reply_texts.hpp"

namespace quorvel::detail {
namespace {

using testing::ElementsAre;
using Lines = std::vector<std::string>;

/// The replies in `bytes`, fed `slice` bytes at a time, and "overflow" if that is how it ends.
Lines Read(std::string_view bytes, std::size_t slice, std::size_t maxSize = ReplyReader::defaultMaxSize) {
  ReplyReader reader(maxSize);
  Lines replies;
  for (std::size_t at = 0; at < bytes.size(); at += slice) {
    // substr shortens the last slice to what is left, so `slice` need not divide the size, but it
    // must not be 0.
    reader.Feed(bytes.substr(at, slice));
    while (auto reply = reader.Take()) replies.push_back(*reply);
  }
  if (reader.isOverflowed()) replies.emplace_back("overflow");
  return replies;
}

TEST(ReplyReader, FindsTheSameRepliesHoweverTheBytesAreCut) {
  // A reply opened by "226-" ends only at a line that starts with "226 ", so the inner 150, the
  // indented 226 and the empty line stay inside it. A lone line feed or carriage return ends no
  // line.
  const Lines replies = {"150 One",
                         "226-First\r\n226-Second\r\n150 Inner\r\n 226 Indented\r\n\r\n226 Last",
                         "200",
                         "",
                         "257 bare\nfeed and\rreturn\r",
                         "211-\r\n211 "};
  std::string bytes;
  for (const std::string& reply : replies) bytes += reply + "\r\n";
  // This tail has no final line end, so it must not show up as a reply.
  bytes += "220-Unfinished\r\n220 line";
  for (std::size_t slice = 1; slice <= bytes.size(); ++slice) EXPECT_EQ(Read(bytes, slice), replies) << slice;
}

TEST(ReplyReader, BoundsEachReplyAndNotTheirSum) {
  for (const std::size_t slice : {1, 5, 100}) {
    // The line end counts towards the limit: "200 1234" takes 8 + 2 = 10 bytes and fits, "200
    // 12345" takes 11 and does not. After the overflow, the valid "200" is no longer given out.
    EXPECT_THAT(Read("200 1234\r\n200 1234\r\n200 12345\r\n200\r\n", slice, 10),
                ElementsAre("200 1234", "200 1234", "overflow"));
    EXPECT_THAT(Read("200-\r\n\r\n\r\n\r\n", slice, 10), ElementsAre("overflow"));
  }
}

TEST(ReplyTexts, PassiveAddress) {
  const auto address = ParsePassiveAddress("227 Entering Passive Mode (192,168, 1,2,19,137).").value();
  EXPECT_EQ(address.host, "192.168.1.2");
  // 19 * 256 + 137 = 5001.
  EXPECT_EQ(address.port, 5001);
  for (const char* malformed :
       {"227 Passive", "227 ()", "227 (1,2,3,4,5,6", "227 (1,2,3,4,5)", "227 (1,2,3,4,5,6,7)",
        "227 (1,2,3,4,256,6)", "227 (1,2,3,4,-5,6)", "227 (1,2,3,4,0,0)", "227 (a,2,3,4,5,6)",
        "227 (1,2,3,4,,6)", "227 (1,2,3,4,5,99999999999999999999)"}) {
    EXPECT_FALSE(ParsePassiveAddress(malformed)) << malformed;
  }
}

TEST(ReplyTexts, AnnouncedSize) {
  struct Case {
    const char* reply;
    std::optional<std::int64_t> size;
    const char* name = "";
  };
  // The number must follow the bracket directly, with a space and the unit after it. In a reply of
  // two lines, the 13 of the last one counts.
  for (const auto& [reply, size, name] : {
           Case{"150 Opening BINARY mode data connection for a (1191002 bytes).", 1191002},
           Case{"150 File (x) ready (0 BYTES)", 0},
           Case{"150-Sending (12 bytes)\r\n150 (13 bytes)", 13},
           Case{"150 (9223372036854775807 bytes)", std::numeric_limits<std::int64_t>::max()},
           Case{"150 Here it comes", {}},
           Case{"150 (12)", {}},
           Case{"150 (12 bytes", {}},
           Case{"150 ( 12 bytes)", {}},
           Case{"150 (-12 bytes)", {}},
           Case{"150 (12bytes)", {}},
           Case{"150 (99999999999999999999 bytes)", {}},
           // A size in the name of the file is no announcement.
           Case{"150 Opening BINARY mode data connection for a (99 bytes) (10 bytes).", 10, "a (99 bytes)"},
           Case{"150 Opening BINARY mode data connection for a (10 bytes) (99).", {}, "a (10 bytes) (99)"},
           Case{R"x(150 Opening data channel for file download from server of "/d/(99 bytes)")x",
                {},
                "d/(99 bytes)"},
           Case{"150 Opening BINARY mode data connection for (99 bytes) (10 bytes).", 10, "(99 bytes)"},
           Case{"150 Opening BINARY mode data connection for s (10 bytes).", 10, "s"},
       }) {
    // The name "s" also occurs inside "bytes", and the size must still be found.
    EXPECT_EQ(AnnouncedSize(reply, name), size) << reply;
  }
}

TEST(ReplyTexts, QuotedPath) {
  EXPECT_EQ(QuotedPath(R"(257 "/a b" is "current")"), "/a b");
  // A doubled quote stands for one quote in the path; the first single one ends it.
  EXPECT_EQ(QuotedPath(R"(257 "/say ""hi""" is current)"), R"(/say "hi")");
  EXPECT_EQ(QuotedPath("257 /bare"), "");
  EXPECT_EQ(QuotedPath("257 \"/open"), "");
}

TEST(ReplyTexts, Listing) {
  // Where CRLF occurs, a lone line feed belongs to the line; without any CRLF, line feeds split.
  EXPECT_THAT(SplitListing("a\r\nb\nc\r\n\r\nlast"), ElementsAre("a", "b\nc", "", "last"));
  EXPECT_THAT(SplitListing("a\nb\n"), ElementsAre("a", "b"));
  EXPECT_THAT(SplitListing(""), ElementsAre());
}

}  // namespace
}  // namespace quorvel::detail
