/*
 * Builds ids and boundaries from process-wide atomic counters and the clock, so that two made at
 * the same moment still differ.
 */
#include "payload/unique_names.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>

#include "quorvel/foundation/timing.hpp"
#include "quorvel/host/clock.hpp"
#include "quorvel/host/text.hpp"

#include "platform/guarded.hpp"
#include "platform/immortal.hpp"

namespace quorvel::detail {
namespace {

constexpr std::uint64_t lastIdNumber = 999'999'999;

std::atomic<std::uint64_t> idsMade = 0;
std::atomic<std::uint64_t> boundariesMade = 0;

Guarded<std::string>& Domain() {
  static Immortal<Guarded<std::string>> domain("quorvel.invalid");
  return *domain;
}

// Rounds, because 0.29 * 100 falls just below 29 and would be truncated to 28.
Hundredths ToHundredths(double seconds) { return std::llround(seconds * 100); }

}  // namespace

std::string IdDomain() { return Domain().Get(); }

void SetIdDomain(std::string_view domain) { Domain().Set(std::string(domain)); }

std::string NewPartId() {
  const Hundredths time = ToHundredths(Seconds());
  // The number runs from 1 to 999999999 and then starts again at 1. 3723.45 seconds become 372345
  // hundredths, written as "03723.45".
  return text::Concat(std::to_string(idsMade++ % lastIdNumber + 1), ".", text::StrZero(time / 100, 5), ".",
                      text::StrZero(time % 100, 2), "@", IdDomain());
}

std::string NewBoundary() {
  const DateTime now = Now();
  // Seven digits hold a whole day, which has 8640000 hundredths.
  return text::Concat("----=_Part_", std::to_string(++boundariesMade), "_",
                      std::to_string(now.date - Date(2000, 1, 1)), "_",
                      text::StrZero(ToHundredths(now.seconds), 7), ".", text::StrZero(QVGETTICKCOUNT(), 12));
}

}  // namespace quorvel::detail
