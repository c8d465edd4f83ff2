#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the client reads out of a server's texts. Each function takes any bytes.

namespace quorvel::detail {

struct PassiveAddress {
  std::string host;  ///< Dotted.
  int port = 0;
};

/// The "(h1,h2,h3,h4,p1,p2)" of a 227 reply; nothing unless they are six octets and the port is not 0.
std::optional<PassiveAddress> ParsePassiveAddress(std::string_view reply);

/// The first quoted text of a 257 reply, in which two quotes stand for one; "" if there is none.
std::string QuotedPath(std::string_view reply);

/// The N of the last "(N bytes)" in a reply, as a server announces the download of `name`; any case. One that
/// is part of the name, where the reply writes it, does not count. Nothing if there is none, or if N does not
/// fit.
std::optional<std::int64_t> AnnouncedSize(std::string_view reply, std::string_view name = {});

/// The lines of a listing. They end with CR LF if any does, else with LF; the last needs no end.
std::vector<std::string> SplitListing(std::string_view listing);

}  // namespace quorvel::detail
