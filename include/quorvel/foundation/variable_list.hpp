#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/host/text.hpp"
#include "quorvel/host/value.hpp"

// Ordered lists of named values: headers, query variables, form fields, session variables and parameters.
// They are plain vectors, so copying, replacing or emptying a whole list needs no function. Nothing here
// locks.

namespace quorvel {

/// An entry of a variable list. A filler has no name and the value NIL.
struct Variable {
  std::string name;
  Value value;

  bool operator==(const Variable&) const = default;
};
using VariableList = std::vector<Variable>;

/// An entry of the parameter list of a document, an envelope or a complex type.
struct Parameter {
  std::string name;
  Value value;
  std::optional<std::string> attrib;  ///< The attribute text of its element.
  std::optional<int> format;          ///< Set when `value` is the id of a part: the format of that payload.

  bool operator==(const Parameter&) const = default;
};
using ParameterList = std::vector<Parameter>;

/// Selects an entry: a name, matched without regard to case and surrounding blanks; a position, counted from
/// 1; or `std::nullopt`, which finds nothing and appends when set. It refers to the name: use it as an
/// argument only.
class VarKey {
 public:
  template <std::convertible_to<std::string_view> Text>
  VarKey(const Text& name) : name_(name) {}
  template <std::integral Integer>
  VarKey(Integer position) : position_(static_cast<std::int64_t>(position)) {}
  VarKey(std::nullopt_t) {}

  /// The name as it was given.
  std::optional<std::string_view> Name() const { return name_; }
  std::optional<std::int64_t> Position() const { return position_; }

 private:
  std::optional<std::string_view> name_;
  std::optional<std::int64_t> position_;
};

namespace detail {
template <class Entry>
bool IsFiller(const Entry& entry) {
  if constexpr (requires { entry.value.isNil(); }) return entry.name.empty() && entry.value.isNil();
  return false;
}
}  // namespace detail

/// The first entry that `key` selects in a vector of anything with a `name`; null if there is none. A filler
/// is found by position only.
template <class List>
auto FindVar(List& list, VarKey key) -> decltype(list.data()) {
  if (const auto position = key.Position()) {
    return *position >= 1 && *position <= std::ssize(list) ? list.data() + (*position - 1) : nullptr;
  }
  const auto given = key.Name();
  if (!given) return nullptr;
  const std::string_view name = text::Trim(*given);
  for (auto& entry : list) {
    if (text::EqualsNoCase(entry.name, name) && !detail::IsFiller(entry)) return &entry;
  }
  return nullptr;
}

/// The value of an entry; NIL if there is none.
template <class List>
Value __GETVAR(const List& list, VarKey key) {
  const auto* entry = FindVar(list, key);
  return entry ? Value(entry->value) : Value();
}

/// Sets an entry, which keeps its place and its first spelling, or appends one; NIL removes it. A position
/// beyond the end grows the list with fillers, and an entry made without a name is named by its position.
/// With `asText` the value is stored as its `Var2Char` text. Returns the previous value.
Value __SETVAR(VariableList& list, VarKey key, Value value, bool asText = false);

/// The same for parameters; `attrib` and `format` replace the entry's. A position changes nothing.
Value __SETVAR2(ParameterList& list, VarKey key, Value value, std::optional<std::string> attrib = {},
                std::optional<int> format = {});

/// Reads an entry when `value` is NIL, and otherwise sets it and returns the previous value.
Value __GETSETVAR(VariableList& list, std::string_view name, Value value = {});

/// The text of a value, for lists that hold texts; nothing for NIL.
std::optional<std::string> OptionalText(Value value);

}  // namespace quorvel
