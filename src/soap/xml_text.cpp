/*
 * Escapes text for XML and builds the XML declaration, with the character work left to the markup
 * helpers.
 */
#include "quorvel/soap/xml_text.hpp"

#include "quorvel/host/text.hpp"

#include "soap/markup.hpp"

namespace quorvel {

std::string __TAGENC(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  detail::AppendEscaped(escaped, text);
  return escaped;
}

std::string __XMLHEADER(std::string_view encoding) {
  std::string line = R"(<?xml version="1.0" )";
  // A blank encoding leaves the attribute out.
  if (!text::IsBlank(encoding)) line += text::Concat("encoding=", detail::Quoted(encoding), " ");
  return line + "?>\r\n";
}

}  // namespace quorvel
