#pragma once

namespace quorvel::detail {

/// What `Thread::Quit` throws.
struct QuitSignal {};

}  // namespace quorvel::detail
