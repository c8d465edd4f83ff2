#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quorvel/platform/socket_types.hpp"

// IPv4 addresses and byte order. Everything here is thread-safe.

namespace quorvel {

/// A host as the caller has it: dotted text, a host name, an address number (signed or not), or nothing.
class Address {
 public:
  Address() = default;
  Address(std::nullopt_t) {}
  Address(std::string text) : host_(std::move(text)) {}
  Address(std::string_view text) : host_(std::string(text)) {}
  Address(const char* text) : host_(std::string(text)) {}
  template <std::integral Number>
  Address(Number number) : host_(static_cast<AddressNumber>(number)) {}
  template <class T>
  Address(const std::optional<T>& maybe) : Address(maybe ? Address(*maybe) : Address()) {}

  bool isNil() const { return std::holds_alternative<std::monostate>(host_); }
  /// True for nothing, 0 and a blank text.
  bool isEmpty() const;
  /// The text, if it is a name: anything but digits, points and blanks. Otherwise "".
  std::string_view HostName() const;
  /// Looks a name up each time. 0.0.0.0 for an empty address; nothing for a text that stands for no host.
  std::optional<AddressNumber> Resolve() const;

 private:
  std::variant<std::monostate, AddressNumber, std::string> host_;
};

/// The 16 bytes of a socket address. A name that does not resolve gives 0.0.0.0.
std::string __SOCKADDRENCODE(int family = AddressFamily::IPv4, const Address& address = {}, int port = 0);
/// Missing bytes count as 0.
Endpoint __SOCKADDRDECODE(std::string_view socketAddress);

/// The low 32 or 16 bits of a number, from host to network byte order and back.
std::uint32_t QVHTONL(std::int64_t number);
std::uint16_t QVHTONS(std::int64_t number);
std::uint32_t QVNTOHL(std::int64_t number);
std::uint16_t QVNTOHS(std::int64_t number);

/// Dotted text as a number whose first octet is the most significant; 4294967295 if it is no address.
std::uint32_t QVIP2DECIMAL(std::string_view dotted);

}  // namespace quorvel
