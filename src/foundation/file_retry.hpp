#pragma once

#include <cerrno>

#include "quorvel/host/file.hpp"

namespace quorvel::detail {

/// Runs a file operation until its result tests true, ten times in about two seconds, for as long as it fails
/// for a reason that may be gone in a moment. Returns the last result.
template <class Operation>
auto RetryWhileBusy(Operation operation) {
  constexpr int attempts = 10;
  constexpr Hundredths pause = 20;
  for (int attempt = 1;; ++attempt) {
    auto result = operation();
    const int error = FError();
    const bool isPassing =
        error == EWOULDBLOCK || error == EBUSY || error == ETXTBSY || error == EMFILE || error == ENFILE;
    if (result || !isPassing || attempt == attempts) return result;
    Sleep(pause);
  }
}

}  // namespace quorvel::detail
