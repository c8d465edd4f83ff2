#include "quorvel/foundation/attribute.hpp"

#include "quorvel/host/text.hpp"

namespace quorvel {
namespace {

// The value that `rest` begins with.
std::string_view LeadingValue(std::string_view rest) {
  if (rest.starts_with('"') || rest.starts_with('\'')) {
    return text::Cut(rest.substr(1), rest.substr(0, 1)).before;
  }
  if (rest.starts_with('[')) return text::Cut(rest.substr(1), "]").before;
  const auto word = text::Cut(rest, " ");
  if (!word.found) return text::Cut(rest, ";").before;
  return word.before.ends_with(';') ? word.before.substr(0, word.before.size() - 1) : word.before;
}

}  // namespace

std::string QVXMLGETATTRIBUTE(std::string_view text, std::optional<std::string_view> name) {
  if (!name) return std::string(text);
  const std::string sought = text::Concat(*name, "=");
  const std::size_t at = text::FindNoCase(text, sought);
  if (at == std::string_view::npos) return {};
  return std::string(LeadingValue(text.substr(at + sought.size())));
}

}  // namespace quorvel
