/*
 * Runs wrk with a Lua script against one address and turns the line of totals that comes out into
 * a count of answers and a duration. A run counts only if wrk succeeds, the script reports no
 * faults and the bytes received fit the number of answers.
 */
#include "support/wrk.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "quorvel/host/text.hpp"

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/report.hpp"

namespace quorvel::bench {
namespace {

// wrk refuses to run with more threads than connections, hence the minimum below.
constexpr int mostThreads = 4;
constexpr std::int64_t largestHead = 512;

test::Command WrkCommand(const std::string& url, const Load& load, int seconds, bool compares) {
  test::Command command{"wrk",
                        "--threads=" + std::to_string(std::min(load.connections, mostThreads)),
                        "--connections=" + std::to_string(load.connections),
                        "--duration=" + std::to_string(seconds),
                        "--timeout=10",
                        "--script=" + test::SourcePath("bench/support/wrk.lua")};
  if (load.reconnects) command.push_back("--header=Connection: close");
  // What follows "--" goes to the script by position, so an empty string stands in for the
  // expected file when bodies are not compared.
  command.insert(command.end(), {url, "--", compares ? load.expected : "", load.posted});
  return command;
}

}  // namespace

Served RunWrk(const std::string& origin, const Load& load, int seconds) {
  const std::string url = origin + load.target;
  // Throws if the expected file is missing, before wrk is started.
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(load.expected));
  const auto [status, output] =
      test::RunCommand(WrkCommand(url, load, seconds, size <= std::int64_t{mebibyte}));

  std::int64_t answers = 0;
  std::int64_t bytes = 0;
  std::int64_t faults = 0;
  double microseconds = 0;
  std::istringstream totals{std::string(text::Cut(output, "\ntotals ").after)};
  totals >> answers >> bytes >> microseconds >> faults;

  // When the time is up, each connection may have received a part of one more answer.
  const bool addsUp = bytes >= answers * size && bytes <= (answers + load.connections) * (size + largestHead);
  // For example, 100 answers of 1,024 bytes on 8 connections must come to between 102,400 and 108
  // * 1,536 = 165,888 bytes. Missing totals make the stream fail, so they are caught here too.
  Verify(status == 0 && !totals.fail() && faults == 0 && addsUp, text::Concat(url, "\n", output));
  return {answers, microseconds / 1e6};
}

}  // namespace quorvel::bench
