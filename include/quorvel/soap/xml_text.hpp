#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// `text` as character data of XML or HTML: "&", "<" and ">" become entities and a carriage return "&#13;",
/// which a reader keeps where it would make a raw one a line feed; quotes stay. A control
/// character that XML cannot hold, which is any but tab, line feed and carriage return, becomes U+FFFD.
std::string __TAGENC(std::string_view text);

/// The XML declaration and its line end. A blank `encoding` is left out.
std::string __XMLHEADER(std::string_view encoding = {});

}  // namespace quorvel
