#pragma once

#include <string>
#include <string_view>

// The names that payloads make up. Everything here is thread-safe.

namespace quorvel::detail {

std::string IdDomain();
void SetIdDomain(std::string_view domain);

/// A number, the time of day and the domain: "1.03723.45@domain".
std::string NewPartId();

/// A number, the date, the time of day and the tick count: "----=_Part_1_9483_4352145.000012345678".
std::string NewBoundary();

}  // namespace quorvel::detail
