#include "quorvel/foundation/variable_list.hpp"

#include <gmock/gmock.h>

namespace quorvel {
namespace {

TEST(VariableList, MatchesNamesLooselyAndKeepsOrderAndSpelling) {
  VariableList list;
  EXPECT_TRUE(__SETVAR(list, " First ", 1).isNil());
  __SETVAR(list, "second", 2, true);
  __SETVAR(list, "third", 3);
  EXPECT_EQ(__SETVAR(list, "FIRST", "one"), Value(1));
  EXPECT_EQ(__GETSETVAR(list, "Second"), Value("2"));
  EXPECT_EQ(__SETVAR(list, 2, {}), Value("2"));
  __SETVAR(list, "missing", {});
  EXPECT_EQ(list, (VariableList{{"First", "one"}, {"third", 3}}));
}

TEST(VariableList, GrowsToAPositionWithFillersThatNoNameFinds) {
  VariableList list;
  __SETVAR(list, 3, "c");
  __SETVAR(list, 0, "d");
  __SETVAR(list, std::nullopt, "e");
  __SETVAR(list, 9, {});
  EXPECT_EQ(list, (VariableList{{}, {}, {"3", "c"}, {"4", "d"}, {"5", "e"}}));
  EXPECT_EQ(FindVar(list, ""), nullptr);
  EXPECT_TRUE(__GETVAR(list, 6).isNil());
}

TEST(VariableList, TakesTheEmptyNameLikeAnyOther) {
  VariableList list(1);
  __SETVAR(list, "", 1);
  EXPECT_EQ(__SETVAR(list, " ", 2), Value(1));
  EXPECT_EQ(list, (VariableList{{}, {"", 2}}));
  EXPECT_EQ(FindVar(list, std::nullopt), nullptr);
}

TEST(ParameterList, ReplacesAttributeAndFormatWithTheValue) {
  ParameterList list;
  __SETVAR2(list, "file", "id1", "a=\"1\"", 3);
  EXPECT_EQ(__SETVAR2(list, "FILE", "text"), Value("id1"));
  __SETVAR2(list, 1, "ignored");
  EXPECT_EQ(list, (ParameterList{{"file", "text"}}));
}

}  // namespace
}  // namespace quorvel
