#include <gmock/gmock.h>

#include <filesystem>
#include <utility>

#include "quorvel/server/session.hpp"

#include "host/clock_control.hpp"
#include "host/function_table.hpp"
#include "support/files.hpp"

namespace {

using namespace quorvel;

// Gives each case a working folder, a folder for temporary files and settings of its own, an empty session
// store, and the registered functions that it found: the process has one of each, which would otherwise carry
// over from case to case.
class Isolation : public testing::EmptyTestEventListener {
  struct Surroundings {
    test::TempDir work;
    test::TempDir temporary;
    test::TempDir settings;
    test::ScopedEnv temporaryVariable{"TEMP", temporary.Path()};
    test::ScopedEnv settingsVariable{"XDG_CONFIG_HOME", settings.Path()};
  };

  void OnTestStart(const testing::TestInfo& /*test*/) override {
    std::filesystem::current_path(surroundings_.emplace().work.Path());
    qvSession::SweepSessions(0);
    functions_ = detail::CopyFunctions();
  }

  void OnTestEnd(const testing::TestInfo& /*test*/) override {
    ResetClock();
    detail::ReplaceFunctions(std::move(functions_));
    std::filesystem::current_path(home_);
    surroundings_.reset();
  }

  std::filesystem::path home_ = std::filesystem::current_path();
  std::optional<Surroundings> surroundings_;
  detail::FunctionTable functions_;
};

}  // namespace

int main(int argc, char** argv) {
  test::ForgetProxies();
  testing::InitGoogleMock(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new Isolation);
  return RUN_ALL_TESTS();
}
