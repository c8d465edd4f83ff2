#pragma once

#include <string>
#include <string_view>

namespace quorvel::platform {

/// A name for a C library. One that holds a NUL would be cut there and stand for something else, so it
/// becomes "", under which there is no file, host or cipher.
inline std::string CString(std::string_view name) {
  return std::string(name.find('\0') == std::string_view::npos ? name : std::string_view());
}

}  // namespace quorvel::platform
