#pragma once

#include <cstdint>
#include <string_view>

#include "quorvel/host/value.hpp"

// Settings that outlast the process. They are files under $XDG_CONFIG_HOME/quorvel/ (by default
// ~/.config/quorvel/), so each user has a registry of their own. Key paths and value names are matched
// without regard to case. Any number of threads and processes may read and write at once.

namespace quorvel {

/// The roots of key paths. Each is a tree of its own.
struct RegistryRoot {
  enum : std::uint32_t {
    ClassesRoot = 2147483648,
    CurrentUser = 2147483649,
    LocalMachine = 2147483650,
    Users = 2147483651,
    CurrentConfig = 2147483653,
  };
};

/// A stored value; NIL if there is none or it cannot be read. A text comes without NULs and trailing blanks.
Value QVREGQUERY(std::uint32_t root, std::string_view keyPath, std::string_view valueName);

/// Stores a text, a number (as a signed 32-bit integer), NIL, or anything else that `Var2Bin` takes. False if
/// it cannot.
bool QVREGWRITE(std::uint32_t root, std::string_view keyPath, std::string_view valueName, const Value& value);

/// The default size of socket buffers: the registry's "TcpWindowSize", as the first call found it, or 64240.
int QVTCPWINDOWSIZE();

/// Stores `size` in the registry and makes it the default, but no less than 8192. Returns that default.
int QVTCPWINDOWSIZE(int size);

}  // namespace quorvel
