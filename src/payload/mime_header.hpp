#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/foundation/variable_list.hpp"
#include "quorvel/payload/payload.hpp"

// The header of a MIME part, and what else the reader and the writer must agree on.

namespace quorvel::detail {

inline constexpr std::string_view contentDescription = "content-description";
inline constexpr std::string_view contentDisposition = "content-disposition";
inline constexpr std::string_view contentId = "content-id";
inline constexpr std::string_view contentTransferEncoding = "content-transfer-encoding";
inline constexpr std::string_view contentType = "content-type";

/// True for the formats that have a root part.
constexpr bool IsRelated(int format) {
  return format != PayloadFormat::Dime && format != PayloadFormat::Mixed && format != PayloadFormat::FormData;
}

/// True for the two formats of MTOM.
constexpr bool IsXop(int format) {
  return format == PayloadFormat::XopSoap11 || format == PayloadFormat::XopSoap12;
}

/// True for a boundary that makes a delimiter of exactly one line.
constexpr bool IsUsableBoundary(std::string_view boundary) {
  return !boundary.empty() && boundary.find_first_of("\r\n") == std::string_view::npos;
}

/// `value` as a quoted string of a header parameter: in double quotes, with a backslash before each quote and
/// backslash. A control character other than the tab, which no quoted string can carry, becomes a blank.
std::string QuotedString(std::string_view value);

/// The value of the parameter `name`, in any case, of a header value such as a content type or disposition;
/// "" if there is none. A quoted value loses its quotes and backslash escapes, and one that is left open runs
/// to the end of the text. No name is found inside a longer one or inside a quoted value.
std::string HeaderParameter(std::string_view headerValue, std::string_view name);

/// A content id without the angle brackets that it has in a header.
std::string_view WithoutBrackets(std::string_view id);

/// The file name that the sender of a received part gave it, in its content disposition or its media type;
/// "" if it gave none.
std::string SenderFileName(const PayloadPart& part);

/// The fields of a header block, repeated ones merged.
VariableList __PARSEHEADER(std::string_view block);

/// What the header of a received part says. A field that is missing is "".
struct MimeHeader {
  std::string type;
  std::string transferEncoding;
  std::string id;  ///< Without brackets and escapes.
  std::string description;
  std::string disposition;

  static MimeHeader Parse(std::string_view block);

  int TypeT() const;
  /// True for a part that is received into a file.
  bool isAttachment() const;
  /// The id of the part in the list; nothing if one is to be generated.
  std::optional<std::string> PartId(int format) const;
  /// The options of the part in the list.
  std::string Options() const;
};

}  // namespace quorvel::detail
