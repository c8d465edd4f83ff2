#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace quorvel::test {

/// Passes on the result of a system call, or throws if it is negative.
template <class Result>
Result Require(Result result, const std::string& what) {
  if (result < 0) throw std::system_error(errno, std::generic_category(), what);
  return result;
}

/// How long a fixture waits for a peer before it gives up, in seconds.
inline constexpr int patience = 60;

}  // namespace quorvel::test
