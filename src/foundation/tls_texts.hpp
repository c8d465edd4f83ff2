#pragma once

#include <optional>
#include <string>

#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/host/value.hpp"

// What error texts and the error log need of OpenSSL, which is bound above this layer. Thread-safe.

namespace quorvel::detail {

/// OpenSSL's text for a code, or else for the calling thread's oldest queued error.
using TlsErrorText = std::string (*)(std::optional<ErrorNumber> code);

/// Set when OpenSSL is bound, and set to null when it is released.
void SetTlsErrorText(TlsErrorText function);
TlsErrorText BoundTlsErrorText();

/// The six version texts, for the "OpenSSL: " line of the log. They outlast the binding.
void SetTlsVersions(Array texts);
Array TlsVersions();

}  // namespace quorvel::detail
