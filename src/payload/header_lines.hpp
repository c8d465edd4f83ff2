#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/foundation/variable_list.hpp"

// Header lines, as HTTP heads and MIME parts have them.

namespace quorvel::detail {

/// A header line, cut at its first colon.
struct HeaderField {
  std::string_view name;   ///< Never empty. As written, up to the colon.
  std::string_view value;  ///< Unfolded, without blanks and tabs around it. May be empty.

  /// Any control character counts as a blank, since some readers trim those too.
  bool hasBlankBeforeColon() const { return static_cast<unsigned char>(name.back()) <= ' '; }
};

/// Goes through the fields of a header block. A line ends with LF or CR LF, and goes on in the next one if
/// that begins with a blank or a tab. Lines without a name and a colon, and text after the last LF, are
/// passed over. Allocates for folded lines only.
///
///     for (HeaderLines lines(block); const auto field = lines.Next();) ...
class HeaderLines {
 public:
  /// `block` begins after the start line, and must outlive this object.
  explicit HeaderLines(std::string_view block);

  /// The next field, valid until the next call; nothing at the end.
  std::optional<HeaderField> Next();

 private:
  std::string_view TakeLine();
  std::string_view TakeUnfoldedLine();
  bool AtContinuation() const;

  std::string_view rest_;
  std::string unfolded_;
};

/// Collects fields in a list with one entry for each name, whatever its case. A long list is not searched
/// anew for each field.
class HeaderMerger {
 public:
  /// `list` starts empty, and nothing else changes it while fields are added.
  explicit HeaderMerger(VariableList& list) : list_(list) {}

  /// Appends an entry, or ", " and the value to the entry of that name. Ignores a field without a value.
  void Add(const HeaderField& field);

 private:
  std::size_t PlaceOf(std::string_view name);

  VariableList& list_;
  std::map<std::string, std::size_t> places_;  ///< By lower-case name; only once the list is long.
};

/// Appends `text` with a blank for each CR, LF and NUL. Whatever goes into a start line or a header goes
/// through here, so that no text can end its line.
void AppendHeaderText(std::string& out, std::string_view text);

/// Appends "name: value" in that way, and CR LF.
void AppendHeaderLine(std::string& out, std::string_view name, std::string_view value);

}  // namespace quorvel::detail
