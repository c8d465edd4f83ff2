#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/foundation/variable_list.hpp"
#include "quorvel/payload/payload.hpp"
#include "quorvel/soap/xml_node.hpp"

// Between values and XML elements. Nothing here keeps state or takes a lock.

namespace quorvel {

/// The element of a parameter. With `typeAttrib` it carries the parameter's attribute text, or else the type
/// of its value; without, it is bare.
///
/// An array is written as its items and a `qvComplexType` as its members; any other object as `Var2Bin`
/// writes it. A text with the `format` of a payload is a reference to an attachment. With
/// `PayloadFormat::FormData`, or a number that is no format, it is markup, and is the one thing that is
/// written unescaped. A name that XML with namespaces allows is written as it is; in any other, characters
/// that no name may hold and colons but one between a prefix and a local name become "_", and a name or local
/// name that is empty or begins with a digit, "-" or "." gets "_" in front. A control character that XML
/// cannot hold, which is any but tab, line feed and carriage return, becomes U+FFFD.
///
/// Raises a runtime error, and then returns "", for a value that holds itself, nests deeper than
/// `maxXMLDepth`, or is refused by `Var2Bin`.
std::string __SETSOAPPARAM(const Parameter& entry, bool typeAttrib);

/// The parameters that `nodes` stand for. An element with children is an array if its attributes say so, and
/// otherwise a `qvComplexType`, which is given `payload`. References to attachments get `format`.
///
/// Inside an array, simple values and arrays are bare items. A structure is the item {name, structure,
/// attribute text}, and an attachment the item {name, content id, attribute text, format}.
ParameterList __GETSOAPPARAM(std::span<const XMLNode> nodes, std::optional<int> format = {},
                             const std::shared_ptr<qvPayload>& payload = {});

/// The value of the first prefixed `type` attribute, without its own prefix; "" if there is none.
std::string __GETSOAPTYPE(std::string_view attrib);

/// The value of an element's text, by a type name of XML Schema or XML-Data without its prefix: a number, a
/// logical, a date, the bytes of Base64, the value of a "qvObject", or NIL. With any other name it is the
/// text itself. It never fails: what cannot be read is 0, false, the empty date or NIL. An integer is exact
/// if it fits into 64 bits.
Value QVXML2VAR(std::string_view text, std::string_view typeName = {});

}  // namespace quorvel
