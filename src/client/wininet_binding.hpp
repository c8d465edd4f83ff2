#pragma once

#include "platform/internet.hpp"

namespace quorvel::detail {

/// The internet service, which is bound if need be. Raises error 700, and then returns null, if its library
/// is missing. Thread-safe.
platform::ServiceHandle BindInternetService();

}  // namespace quorvel::detail
