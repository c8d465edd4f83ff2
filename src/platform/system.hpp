#pragma once

#include <string>

namespace quorvel::platform {

/// "" on failure, with the last error set.
std::string HostName();

/// Where the library keeps a user's settings, ending with "/": $XDG_CONFIG_HOME/quorvel/, or else
/// .config/quorvel/ in the home directory. It need not exist. "" if the user has no home.
std::string ConfigDirectory();

}  // namespace quorvel::platform
