/*
 * Turns a host, given as a number, dotted text or a name, into an address number, and packs that
 * with family and port into the bytes of a socket address or unpacks them. Address numbers stay in
 * network byte order throughout, so on this little-endian platform the first octet is the lowest
 * byte. Address::Resolve picks the way by the form of the host, and the lookups of hosts,
 * protocols and services go to the platform's resolver.
 */
#include "quorvel/net/address.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "quorvel/host/text.hpp"
#include "quorvel/net/socket.hpp"

#include "platform/resolver.hpp"

namespace quorvel {
namespace {

// InetNtoA takes the lowest byte as the first octet, and the conversions below swap bytes
// unconditionally; both would be wrong on a big-endian machine.
static_assert(std::endian::native == std::endian::little, "address numbers and socket addresses rely on it");

// The layout of a socket address.
struct WireAddress {
  std::int16_t family;
  // In network byte order, unlike the family.
  std::uint16_t port;
  AddressNumber address;
  std::uint64_t zero;
};
using WireBytes = std::array<char, sizeof(WireAddress)>;

}  // namespace

bool Address::isEmpty() const {
  if (const auto* written = std::get_if<std::string>(&host_)) return text::Trim(*written).empty();
  // The nil test must come first, since std::get throws when the variant holds another type.
  return isNil() || std::get<AddressNumber>(host_) == 0;
}

std::string_view Address::HostName() const {
  const auto* written = std::get_if<std::string>(&host_);
  return written && written->find_first_not_of("0123456789. ") != std::string::npos ? text::Trim(*written)
                                                                                    : "";
}

std::optional<AddressNumber> Address::Resolve() const {
  if (isEmpty()) return 0;
  if (const auto* number = std::get_if<AddressNumber>(&host_)) return *number;
  // Dotted text is parsed here and never looked up as a name. Null means that it could not be
  // parsed or, further down, that the name has no address.
  if (HostName().empty()) return platform::ParseDotted(text::Trim(std::get<std::string>(host_)));
  const auto host = platform::HostByName(HostName());
  if (!host || host->addresses.empty()) return std::nullopt;
  return host->addresses.front();
}

std::string __SOCKADDRENCODE(int family, const Address& address, int port) {
  // The two failures differ: unparsable dotted text becomes broadcastAddress, as in InetAddr, and
  // an unknown name becomes 0.
  const AddressNumber number = address.Resolve().value_or(address.HostName().empty() ? broadcastAddress : 0);
  const auto bytes =
      std::bit_cast<WireBytes>(WireAddress{static_cast<std::int16_t>(family), QVHTONS(port), number, 0});
  return {bytes.begin(), bytes.end()};
}

Endpoint __SOCKADDRDECODE(std::string_view socketAddress) {
  // Starts zeroed, and copy() takes no more than fits: a short input leaves the remaining fields
  // 0, and surplus bytes are ignored.
  WireBytes bytes{};
  socketAddress.copy(bytes.data(), bytes.size());
  const auto wire = std::bit_cast<WireAddress>(bytes);
  return {wire.family, QVNTOHS(wire.port), wire.address};
}

std::uint32_t QVHTONL(std::int64_t number) { return __builtin_bswap32(static_cast<std::uint32_t>(number)); }
std::uint16_t QVHTONS(std::int64_t number) { return __builtin_bswap16(static_cast<std::uint16_t>(number)); }
// Swapping bytes is its own inverse, so one function serves both directions.
std::uint32_t QVNTOHL(std::int64_t number) { return QVHTONL(number); }
std::uint16_t QVNTOHS(std::int64_t number) { return QVHTONS(number); }

std::uint32_t QVIP2DECIMAL(std::string_view dotted) { return QVNTOHL(qvSocket::InetAddr(dotted)); }

std::string qvSocket::InetNtoA(std::optional<std::int64_t> address) {
  const auto number = static_cast<AddressNumber>(address.value_or(0));
  if (number == 0) return {};
  // The shift binds tighter than the mask: 0x0100007F gives 127, 0, 0 and 1.
  const auto octet = [&](int index) { return std::to_string(number >> (8 * index) & 0xFF); };
  return text::Concat(octet(0), ".", octet(1), ".", octet(2), ".", octet(3));
}

AddressNumber qvSocket::InetAddr(std::string_view dotted) {
  // Text that cannot be parsed gives the same result as the broadcast address itself, so a caller
  // cannot tell them apart.
  return platform::ParseDotted(text::Trim(dotted)).value_or(broadcastAddress);
}

std::optional<HostEntry> qvSocket::GetHostByAddr(std::int64_t address, int type) {
  return platform::HostByAddress(static_cast<AddressNumber>(address), type);
}

std::optional<HostEntry> qvSocket::GetHostByName(std::string_view name) { return platform::HostByName(name); }

std::optional<ProtocolEntry> qvSocket::GetProtoByName(std::string_view name) {
  return platform::ProtocolByName(name);
}

std::optional<ProtocolEntry> qvSocket::GetProtoByNumber(int number) {
  return platform::ProtocolByNumber(number);
}

std::optional<ServiceEntry> qvSocket::GetServByName(std::string_view name, std::string_view protocol) {
  return platform::ServiceByName(name, protocol);
}

std::optional<ServiceEntry> qvSocket::GetServByPort(int port, std::string_view protocol) {
  return platform::ServiceByPort(port, protocol);
}

}  // namespace quorvel
