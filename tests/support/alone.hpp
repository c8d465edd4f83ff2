#pragma once

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace quorvel::test {

/// For a case that needs or spoils state that a process sets only once: `if (test::RanAlone()) return;`
/// If the case shares this process with others, runs it in a new one, takes over its outcome and returns
/// true.
[[nodiscard]] inline bool RanAlone() {
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  if (run.test_to_run_count() == 1 && GTEST_FLAG_GET(repeat) == 1) return false;
  const testing::TestInfo& test = *run.current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test.test_suite_name() + '.' + test.name();
  const Outcome outcome = RunCommand({"/proc/self/exe", filter, "--gtest_repeat=1", "--gtest_color=no"});
  EXPECT_TRUE(outcome.status == 0 && outcome.output.find("[  PASSED  ] 1 test") != std::string::npos)
      << outcome.output;
  return true;
}

}  // namespace quorvel::test
