#include "quorvel/foundation/registry.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

#include "support/alone.hpp"
#include "support/files.hpp"

namespace quorvel {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::ExitedWithCode;

constexpr auto user = RegistryRoot::CurrentUser;
constexpr auto machine = RegistryRoot::LocalMachine;
constexpr auto tcpKey = R"(SYSTEM\CurrentControlSet\Services\Tcpip\Parameters)";

class Registry : public testing::Test {
 protected:
  // Puts `content` into the file of every stored value.
  void Overwrite(std::string_view content) const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path())) {
      if (entry.is_regular_file()) test::WriteFile(entry.path(), content);
    }
  }

  test::TempDir home;
  test::ScopedEnv config{"XDG_CONFIG_HOME", home.Path()};
};

TEST_F(Registry, GivesValuesBackByTheirType) {
  const Value list = Array{1, "two", Date(2024, 2, 29), true};
  for (const auto& [written, read] : std::initializer_list<std::pair<Value, Value>>{
           {" te\0xt  "s, " text"}, {"", ""}, {-5, -5}, {4294967295, -1}, {2.9, 2}, {list, list}, {{}, {}}}) {
    ASSERT_TRUE(QVREGWRITE(user, R"(Software\App)", "Name", written));
    EXPECT_EQ(QVREGQUERY(user, R"(SOFTWARE\app\)", "name"), read);
  }
}

TEST_F(Registry, KeepsValuesAcrossProcesses) {
  EXPECT_EXIT(std::_Exit(QVREGWRITE(user, "Key", "Name", "from a child") ? 0 : 1), ExitedWithCode(0), "");
  EXPECT_EQ(QVREGQUERY(user, "Key", "Name"), Value("from a child"));
  EXPECT_TRUE(QVREGQUERY(machine, "Key", "Name").isNil());
}

TEST_F(Registry, ReadingCreatesNothingAndNoNameLeadsOutside) {
  EXPECT_TRUE(QVREGQUERY(user, "Key", "Name").isNil());
  EXPECT_TRUE(test::ListDir(home.Path()).empty());
  EXPECT_TRUE(QVREGWRITE(user, R"(..\..\..\../x)", "../../../y", 1));
  EXPECT_THAT(test::ListDir(home.Path()), ElementsAre("quorvel"));
  EXPECT_THAT(test::ListDir(home / "quorvel"), ElementsAre("registry"));
}

TEST_F(Registry, FailsWithoutRaising) {
  EXPECT_FALSE(QVREGWRITE(5, "Key", "Name", 1));
  EXPECT_FALSE(QVREGWRITE(user, "Key", "Name", CodeBlock([](auto) { return Value(); })));
  ASSERT_TRUE(QVREGWRITE(user, "Key", "Name", 1));
  for (const char* damaged : {"", "2\n%PATH%", "3\ngarbage", "4\n123"}) {
    Overwrite(damaged);
    EXPECT_TRUE(QVREGQUERY(user, "Key", "Name").isNil()) << damaged;
  }
  const test::ScopedEnv blocked("XDG_CONFIG_HOME", home.Write("file", "x"));
  EXPECT_FALSE(QVREGWRITE(user, "Key", "Name", 1));
  EXPECT_EQ(QVTCPWINDOWSIZE(20000), 20000);
}

TEST_F(Registry, WindowSizeComesFromTheStoredValue) {
  if (test::RanAlone()) return;
  for (const auto& [stored, size] : std::initializer_list<std::pair<Value, int>>{
           {{}, 64240}, {"70000", 64512}, {"9000", 9000}, {"abc", 64240}, {4096, 64240}, {262144, 262144}}) {
    ASSERT_TRUE(QVREGWRITE(machine, tcpKey, "TcpWindowSize", stored));
    // A process reads it once.
    EXPECT_EXIT(std::_Exit(QVTCPWINDOWSIZE() == size ? 0 : 1), ExitedWithCode(0), "") << stored;
  }
}

TEST_F(Registry, WindowSizeIsCachedUntilItIsSet) {
  if (test::RanAlone()) return;
  EXPECT_EQ(QVTCPWINDOWSIZE(), 64240);
  QVREGWRITE(machine, tcpKey, "TcpWindowSize", 30000);
  EXPECT_EQ(QVTCPWINDOWSIZE(), 64240);
  EXPECT_EQ(QVTCPWINDOWSIZE(1000), 8192);
  EXPECT_EQ(QVTCPWINDOWSIZE(), 8192);
  EXPECT_EQ(QVREGQUERY(machine, tcpKey, "TcpWindowSize"), Value(1000));
}

}  // namespace
}  // namespace quorvel
