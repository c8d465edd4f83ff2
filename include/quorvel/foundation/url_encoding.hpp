#pragma once

#include <string>
#include <string_view>

#include "quorvel/foundation/variable_list.hpp"

namespace quorvel {

/// `text` with each byte as "%XX", except letters, digits, the marks - _ . ! ~ ( ) and those in `alsoSafe`.
std::string QVESCAPE(std::string_view text, std::string_view alsoSafe = {});

/// Decodes each "%XX" once. Any other "%" stays, and so does "+".
std::string QVUNESCAPE(std::string_view text);

/// "name=value&name=value", escaped. A value counts as its text, and NIL as "".
std::string QVURLENCODE(const VariableList& pairs);

/// The pairs of a query or a form, in order and with repeated names kept; each value is a text, and "+" is a
/// blank. A piece without "=" is a value. A value without a name is named by its position in the result, and
/// a piece with neither is skipped.
VariableList QVURLDECODE(std::string_view query);

}  // namespace quorvel
