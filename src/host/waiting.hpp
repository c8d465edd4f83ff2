#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "quorvel/host/clock.hpp"

namespace quorvel::detail {

/// `duration`, kept between nothing and a century, so that no deadline overflows.
constexpr std::chrono::milliseconds WaitingTime(Hundredths duration) {
  constexpr Hundredths century = Hundredths{100} * 365 * 24 * 3600 * 100;
  return std::chrono::milliseconds(std::clamp<Hundredths>(duration, 0, century) * 10);
}

/// Waits until `holds()`, for up to `wait` of real time, or without limit for 0. False if the time is up.
template <class Condition>
bool Await(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Hundredths wait,
           const Condition& holds) {
  if (wait > 0) return changed.wait_for(lock, WaitingTime(wait), holds);
  changed.wait(lock, holds);
  return true;
}

}  // namespace quorvel::detail
