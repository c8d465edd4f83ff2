#include "payload/unique_names.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "quorvel/foundation/timing.hpp"
#include "quorvel/host/clock.hpp"
#include "quorvel/host/text.hpp"

#include "platform/immortal.hpp"

namespace quorvel::detail {
namespace {

constexpr std::uint64_t lastIdNumber = 999'999'999;

std::atomic<std::uint64_t> idsMade = 0;
std::atomic<std::uint64_t> boundariesMade = 0;

struct Domain {
  std::mutex mutex;
  std::string name = "quorvel.invalid";
};

Domain& TheDomain() {
  static Immortal<Domain> domain;
  return *domain;
}

Hundredths ToHundredths(double seconds) { return std::llround(seconds * 100); }

}  // namespace

std::string IdDomain() {
  const std::lock_guard lock(TheDomain().mutex);
  return TheDomain().name;
}

void SetIdDomain(std::string_view domain) {
  const std::lock_guard lock(TheDomain().mutex);
  TheDomain().name = domain;
}

std::string NewPartId() {
  const Hundredths time = ToHundredths(Seconds());
  return text::Concat(std::to_string(idsMade++ % lastIdNumber + 1), ".", text::StrZero(time / 100, 5), ".",
                      text::StrZero(time % 100, 2), "@", IdDomain());
}

std::string NewBoundary() {
  const DateTime now = Now();
  return text::Concat("----=_Part_", std::to_string(++boundariesMade), "_",
                      std::to_string(now.date - Date(2000, 1, 1)), "_",
                      text::StrZero(ToHundredths(now.seconds), 7), ".", text::StrZero(QVGETTICKCOUNT(), 12));
}

}  // namespace quorvel::detail
