#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// The value of an XML attribute or of a header's parameter: what follows the first `name` + "=" in `text`,
/// in quotes, in square brackets, or else up to the next blank or a closing ";". It is "" if there is none,
/// and the whole text without a name.
///
/// This is a search, in any case, and no parser: "name" is also found at the end of "filename".
std::string QVXMLGETATTRIBUTE(std::string_view text, std::optional<std::string_view> name = {});

}  // namespace quorvel
