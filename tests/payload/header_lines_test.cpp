/*
 * Checks the reading, merging and writing of header lines, including folded lines, repeated names
 * and control characters.
 */
#include "payload/header_lines.hpp"

#include <gmock/gmock.h>

namespace quorvel::detail {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

TEST(HeaderLines, UnfoldsTrimsAndCutsAtTheFirstColon) {
  std::vector<std::string> fields;
  // Lines without a colon or without a name are skipped, and the blank line ends the header, so
  // "Unfinished" is not read.
  for (HeaderLines lines(
           "Host:  a:80 \r\nno colon\r\n: no name\r\nEmpty:\r\nFolded: one \r\n\t two\r\n three\n"
           "Spaced :\tx\r\n\r\nUnfinished: y");
       const auto field = lines.Next();) {
    fields.push_back(text::Concat(field->name, field->hasBlankBeforeColon() ? "!" : "=", field->value));
  }
  EXPECT_THAT(fields, ElementsAre("Host=a:80", "Empty=", "Folded=one two three", "Spaced !x"));
}

TEST(HeaderLines, MergesRepeatedNamesInShortAndLongLists) {
  // The field with the empty value must not be listed, so the size is count and not count + 1.
  // Names match regardless of case, and the first spelling is kept.
  for (const int count : {2, 24, 25, 26, 100'000}) {
    VariableList list;
    HeaderMerger merger(list);
    merger.Add({"Empty", ""});
    for (int i = 0; i < count; ++i) merger.Add({"Name" + std::to_string(i), "a"});
    for (int i = 0; i < count; ++i) merger.Add({"NAME" + std::to_string(i), "b"});
    ASSERT_EQ(std::ssize(list), count);
    for (int i = 0; i < count; ++i) ASSERT_EQ(list[i], (Variable{"Name" + std::to_string(i), "a, b"}));
  }
}

TEST(HeaderLines, NoTextCanEndItsLine) {
  std::string head = "Start\r\n";
  // The escape \000 is a null character followed by the digit 2. CR, LF and null each become one
  // space.
  AppendHeaderLine(head, "A\nB", "1\r\nC: \0002"s);
  EXPECT_EQ(head, "Start\r\nA B: 1  C:  2\r\n");
}

}  // namespace
}  // namespace quorvel::detail
