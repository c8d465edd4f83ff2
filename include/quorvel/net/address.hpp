#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// IPv4 addresses, and what the system's databases know of hosts, protocols and services. All thread-safe.

namespace quorvel {

struct AddressFamily {
  enum : int { IPv4 = 2 };
};

/// An IPv4 address whose first octet is the least significant byte: 127.0.0.1 is 16777343.
using AddressNumber = std::uint32_t;

/// 255.255.255.255, which is also what a text that is no address gives.
inline constexpr AddressNumber broadcastAddress = 0xFFFFFFFF;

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
  /// The host name or the dotted form; "" for nothing.
  std::string Text() const;
  /// Looks a name up each time. 0.0.0.0 for an empty address; nothing for a text that names no host.
  std::optional<AddressNumber> Resolve() const;

 private:
  std::variant<std::monostate, AddressNumber, std::string> host_;
};

/// One end of a connection.
struct Endpoint {
  int family = AddressFamily::IPv4;
  int port = 0;  ///< In host order.
  AddressNumber address = 0;

  bool operator==(const Endpoint&) const = default;
};

/// The 16 bytes of a socket address. A name that does not resolve gives 0.0.0.0.
std::string __SOCKADDRENCODE(int family = AddressFamily::IPv4, const Address& address = {}, int port = 0);
/// Missing bytes count as 0.
Endpoint __SOCKADDRDECODE(std::string_view socketAddress);

struct HostEntry {
  std::string name;
  std::vector<std::string> aliases;
  int addressType = 0;
  int addressLength = 0;
  std::vector<AddressNumber> addresses;
};

struct ProtocolEntry {
  std::string name;
  std::vector<std::string> aliases;
  int number = 0;
};

struct ServiceEntry {
  std::string name;
  std::vector<std::string> aliases;
  int port = 0;  ///< In network order: see `QVNTOHS`.
  std::string protocol;
};

/// The low 32 or 16 bits of a number, from host to network byte order and back.
std::uint32_t QVHTONL(std::int64_t number);
std::uint16_t QVHTONS(std::int64_t number);
std::uint32_t QVNTOHL(std::int64_t number);
std::uint16_t QVNTOHS(std::int64_t number);

/// Dotted text as a number whose first octet is the most significant; 4294967295 if it is no address.
std::uint32_t QVIP2DECIMAL(std::string_view dotted);

}  // namespace quorvel
