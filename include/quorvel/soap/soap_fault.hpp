#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// The namespace that new envelopes give their operation, and faults their detail: "urn:quorvel:soap" until
/// it is set. Thread-safe.
std::string DefaultSOAPNameSpace();
void DefaultSOAPNameSpace(std::string_view uri);

/// A SOAP 1.1 fault document. `code` is "Server" and `string` is "Server Error" unless given. The fault has a
/// detail if `errorCode` (by default "0" there) or `message` is not blank. Every argument is escaped.
std::string __SOAPFAULT(std::optional<std::string_view> code = {},
                        std::optional<std::string_view> string = {}, std::string_view actor = {},
                        std::optional<std::string_view> errorCode = {}, std::string_view message = {});

}  // namespace quorvel
