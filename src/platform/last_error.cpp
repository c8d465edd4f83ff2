/*
 * Keeps one code per thread, so threads neither lock nor disturb each other.
 */
#include "platform/last_error.hpp"

namespace quorvel::platform {
namespace {
thread_local int lastError = 0;
}

int LastError() { return lastError; }
void SetLastError(int code) { lastError = code; }

}  // namespace quorvel::platform
