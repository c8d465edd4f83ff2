/*
 * Looks up hosts, protocols and services with the C library's re-entrant functions, and copies the
 * answers into entries that own their data. A look-up wraps its key in a query for `LookUp`, which
 * adds the record, the room and the result pointer, and converts what is found with the `Entry`
 * overload for that record. The record points into the room, so this conversion must be done
 * before `LookUp` returns.
 */
#include "platform/resolver.hpp"

#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/c_string.hpp"

namespace quorvel::platform {
namespace {

// The items of a list of pointers that ends with a null pointer, each converted from its `length` bytes or,
// without a length, from those up to a NUL.
template <class Convert = std::identity>
auto __GETCARRAY(char* const* list, std::optional<std::size_t> length = {}, Convert convert = {}) {
  std::vector<std::remove_cvref_t<decltype(convert(std::string()))>> items;
  for (; list && *list; ++list) {
    // Addresses need the length, since their bytes may be zero, as in 10.0.0.1.
    items.push_back(convert(length ? std::string(*list, *length) : std::string(*list)));
  }
  return items;
}

AddressNumber AddressFrom(const std::string& bytes) {
  AddressNumber address = 0;
  // Copied byte for byte, so the number stays in network order.
  std::memcpy(&address, bytes.data(), sizeof address);
  return address;
}

HostEntry Entry(const hostent& host) {
  return {host.h_name, __GETCARRAY(host.h_aliases), host.h_addrtype, host.h_length,
          __GETCARRAY(host.h_addr_list, sizeof(AddressNumber), AddressFrom)};
}

ProtocolEntry Entry(const protoent& protocol) {
  return {protocol.p_name, __GETCARRAY(protocol.p_aliases), protocol.p_proto};
}

ServiceEntry Entry(const servent& service) {
  return {service.s_name, __GETCARRAY(service.s_aliases), service.s_port, service.s_proto};
}

// Calls a re-entrant look-up with more and more room for its answer.
template <class Record, class Query>
auto LookUp(const Query& query) -> std::optional<decltype(Entry(Record()))> {
  constexpr std::size_t firstRoom = 1024;
  constexpr std::size_t mostRoom = 1 << 20;
  // Doubles from 1 KiB to 1 MiB, eleven sizes at most.
  for (std::vector<char> room(firstRoom); room.size() <= mostRoom; room.resize(2 * room.size())) {
    Record record{};
    Record* found = nullptr;
    const int error = query(&record, room.data(), room.size(), &found);
    if (found) return Entry(*found);
    // Only ERANGE asks for more room. A missing entry leaves `found` null with another code, and
    // more room would not help.
    if (error != ERANGE) break;
  }
  return std::nullopt;
}

// The pointer is good only while `protocol` lives, so callers keep their string in the query.
const char* OrAny(const std::string& protocol) { return protocol.empty() ? nullptr : protocol.c_str(); }

}  // namespace

std::optional<AddressNumber> ParseDotted(std::string_view text) {
  in_addr address{};
  // "127.1" is taken as 127.0.0.1.
  if (inet_aton(CString(text).c_str(), &address) == 0) return std::nullopt;
  return address.s_addr;
}

std::optional<HostEntry> HostByName(std::string_view name) {
  const std::string key = CString(name);
  if (key.empty()) return std::nullopt;
  int reason = 0;
  // `answer` stands for record, room, size and result, in the order these functions take them. The
  // host functions want a place for their own error code besides; it is not passed on.
  return LookUp<hostent>([&](auto... answer) { return gethostbyname_r(key.c_str(), answer..., &reason); });
}

std::optional<HostEntry> HostByAddress(AddressNumber address, int type) {
  if (type != AddressFamily::IPv4) return std::nullopt;
  int reason = 0;
  return LookUp<hostent>(
      [&](auto... answer) { return gethostbyaddr_r(&address, sizeof address, AF_INET, answer..., &reason); });
}

std::optional<ProtocolEntry> ProtocolByName(std::string_view name) {
  return LookUp<protoent>(
      [key = CString(name)](auto... answer) { return getprotobyname_r(key.c_str(), answer...); });
}

std::optional<ProtocolEntry> ProtocolByNumber(int number) {
  return LookUp<protoent>([&](auto... answer) { return getprotobynumber_r(number, answer...); });
}

std::optional<ServiceEntry> ServiceByName(std::string_view name, std::string_view protocol) {
  // The strings belong to the query, and so outlast every retry.
  return LookUp<servent>([key = CString(name), over = std::string(protocol)](auto... answer) {
    return getservbyname_r(key.c_str(), OrAny(over), answer...);
  });
}

std::optional<ServiceEntry> ServiceByPort(int networkOrderPort, std::string_view protocol) {
  // The port is passed on unswapped: on a little-endian machine, port 80 comes as 20480.
  return LookUp<servent>([&, over = std::string(protocol)](auto... answer) {
    return getservbyport_r(networkOrderPort, OrAny(over), answer...);
  });
}

}  // namespace quorvel::platform
