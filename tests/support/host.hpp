#pragma once

#include <chrono>
#include <thread>
#include <vector>

#include "quorvel/host/error.hpp"

namespace quorvel::test {

/// An error block for the length of a scope that keeps each error and returns.
struct ErrorRecorder {
  std::vector<Error> errors;
  ErrorBlockScope scope{[this](const Error& error) { errors.push_back(error); }};
};

/// Waits for a state that nothing signals. False if it has not come after half a minute.
template <class Condition>
[[nodiscard]] bool Eventually(Condition condition) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace quorvel::test
