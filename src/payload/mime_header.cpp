#include "payload/mime_header.hpp"

#include <algorithm>

#include "quorvel/foundation/attribute.hpp"
#include "quorvel/foundation/url_encoding.hpp"
#include "quorvel/host/text.hpp"

#include "payload/header_lines.hpp"

namespace quorvel::detail {
namespace {

std::string __GETHEADER(const VariableList& fields, std::string_view name) {
  return OptionalText(__GETVAR(fields, name)).value_or("");
}

std::string __GETCID(std::string_view id) { return QVUNESCAPE(WithoutBrackets(id)); }

std::string __MIMEOPTIONS(std::string_view description, std::string_view disposition,
                          std::string_view transferEncoding) {
  std::string lines;
  if (!transferEncoding.empty()) AppendHeaderLine(lines, contentTransferEncoding, transferEncoding);
  if (!disposition.empty()) AppendHeaderLine(lines, contentDisposition, disposition);
  if (!description.empty()) AppendHeaderLine(lines, contentDescription, description);
  return std::string(text::RTrim(lines, text::crlf));
}

// The position of the quote that closes the quoted string which begins at `open`; npos if none does.
std::size_t ClosingQuote(std::string_view text, std::size_t open) {
  for (std::size_t at = open + 1; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;  // a backslash escapes any character
    } else if (text[at] == '"') {
      return at;
    }
  }
  return std::string_view::npos;
}

// A quoted string without its quotes and escapes. One left open runs to the end of the text.
std::string Unquoted(std::string_view quoted) {
  std::string value;
  const std::size_t end = std::min(ClosingQuote(quoted, 0), quoted.size());
  for (std::size_t at = 1; at < end; ++at) {
    if (quoted[at] == '\\' && at + 1 < end) ++at;
    value += quoted[at];
  }
  return value;
}

// Takes the next word, or the next name=value with any quotes, off a header value.
std::string_view TakeItem(std::string_view& rest) {
  constexpr std::string_view separators = "; \t";
  rest = text::LTrim(rest, separators);
  std::size_t end = rest.find_first_of("=; \t");
  if (end != std::string_view::npos && rest[end] == '=') {
    const std::size_t value = end + 1;
    if (rest.substr(value).starts_with('"')) end = ClosingQuote(rest, value);
    if (rest.substr(value).starts_with('\'')) end = rest.find('\'', value + 1);
    end = rest.find_first_of(separators, end);
  }
  return text::Take(rest, end);
}

// The first item of a header value that begins with `start`; "" if there is none. Unlike a search of the
// text, it finds nothing inside a longer name or a quoted value.
std::string_view FindItem(std::string_view headerValue, std::string_view start) {
  while (!headerValue.empty()) {
    const std::string_view item = TakeItem(headerValue);
    if (text::StartsWithNoCase(item, start)) return item;
  }
  return {};
}

}  // namespace

std::string QuotedString(std::string_view value) {
  std::string quoted = "\"";
  for (const char c : value) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += (code < ' ' && c != '\t') || code == 0x7F ? ' ' : c;
  }
  return quoted += '"';
}

std::string HeaderParameter(std::string_view headerValue, std::string_view name) {
  const std::string_view item = FindItem(headerValue, text::Concat(name, "="));
  if (item.empty()) return {};
  const std::string_view value = item.substr(name.size() + 1);
  if (value.starts_with('"')) return Unquoted(value);
  return QVXMLGETATTRIBUTE(item, name);
}

std::string_view WithoutBrackets(std::string_view id) {
  if (id.starts_with('<')) id.remove_prefix(1);
  if (id.ends_with('>')) id.remove_suffix(1);
  return id;
}

std::string SenderFileName(const PayloadPart& part) {
  const VariableList options = __PARSEHEADER(text::Concat(part.options, text::crlf));
  std::string name = HeaderParameter(__GETHEADER(options, contentDisposition), "filename");
  return name.empty() ? HeaderParameter(part.mediaType, "name") : name;
}

VariableList __PARSEHEADER(std::string_view block) {
  VariableList fields;
  HeaderMerger merger(fields);
  for (HeaderLines lines(block); const auto field = lines.Next();) {
    merger.Add({text::RTrim(field->name, " \t"), field->value});
  }
  return fields;
}

MimeHeader MimeHeader::Parse(std::string_view block) {
  const VariableList fields = __PARSEHEADER(block);
  return {.type = __GETHEADER(fields, contentType),
          .transferEncoding = __GETHEADER(fields, contentTransferEncoding),
          .id = __GETCID(__GETHEADER(fields, contentId)),
          .description = __GETHEADER(fields, contentDescription),
          .disposition = __GETHEADER(fields, contentDisposition)};
}

int MimeHeader::TypeT() const {
  if (type.empty()) return PartType::Unknown;
  return text::Contains(type, "xbase++") ? PartType::HostValue : PartType::MediaType;
}

bool MimeHeader::isAttachment() const {
  return TypeT() != PartType::HostValue &&
         (!FindItem(disposition, "attachment").empty() || !FindItem(disposition, "filename=").empty());
}

std::optional<std::string> MimeHeader::PartId(int format) const {
  if (!id.empty()) return id;
  if (std::string name = HeaderParameter(type, "name"); !name.empty()) return name;
  if (disposition.empty()) return std::nullopt;
  return HeaderParameter(disposition, format == PayloadFormat::FormData ? "name" : "filename");
}

std::string MimeHeader::Options() const {
  // A file keeps its transfer encoding; a part in memory has been decoded.
  return __MIMEOPTIONS(description, disposition, isAttachment() ? transferEncoding : "");
}

}  // namespace quorvel::detail
