#pragma once

#include "quorvel/host/clock.hpp"
#include "quorvel/host/thread.hpp"

namespace quorvel::detail {

/// Waits for the thread to end until the host clock reads `due`, in short waits, so that the time is up also
/// when the clock is moved. True if it has ended; false on the thread itself.
bool AwaitEndBy(Thread& thread, Milliseconds due);

/// The reading of the host clock in `wait`.
Milliseconds DueIn(Hundredths wait);

}  // namespace quorvel::detail
