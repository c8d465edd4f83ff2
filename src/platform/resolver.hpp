#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/platform/socket_types.hpp"

// The system's databases of hosts, protocols and services. Each look-up gives nothing if there is no such
// entry, as for a name that holds a NUL. Everything here is thread-safe.

namespace quorvel::platform {

/// Takes the short, octal and hexadecimal forms too.
std::optional<AddressNumber> ParseDotted(std::string_view text);

std::optional<HostEntry> HostByName(std::string_view name);
std::optional<HostEntry> HostByAddress(AddressNumber address, int type);
std::optional<ProtocolEntry> ProtocolByName(std::string_view name);
std::optional<ProtocolEntry> ProtocolByNumber(int number);
/// An empty `protocol` matches any.
std::optional<ServiceEntry> ServiceByName(std::string_view name, std::string_view protocol);
std::optional<ServiceEntry> ServiceByPort(int networkOrderPort, std::string_view protocol);

}  // namespace quorvel::platform
