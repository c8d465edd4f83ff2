#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What the host knows of the process and the system. Everything here is thread-safe.

namespace quorvel {

/// The file name of the running program, with its directory if `fullPath` is set.
std::string AppName(bool fullPath = false);

/// The name and release of the operating system.
std::string Os();

/// Field 1 (major), 2 (minor) or 3 (build) of the host runtime's version; "" for any other number.
std::string_view RuntimeVersion(int field);

/// An environment variable; nothing if it is not set.
std::optional<std::string> GetEnv(std::string_view name);

/// Bytes from the system's cryptographically strong source. Throws a `RuntimeError` if it has none.
std::string RandomBytes(std::size_t count);

}  // namespace quorvel
