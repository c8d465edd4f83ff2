/*
 * Stores values in lists of named entries, where a nil value removes the entry that the key
 * selects and another replaces it or goes in at the end. The setters pass an entry with an empty
 * name to a shared template, which looks up the key, settles the name and hands back the value
 * that was there before.
 */
#include "quorvel/foundation/variable_list.hpp"

#include <utility>

namespace quorvel {
namespace {

// Puts `entry` in the place of the one that `key` selects, or at the end. Returns the previous value.
template <class Entry>
Value Store(std::vector<Entry>& list, VarKey key, Entry entry) {
  if (Entry* found = FindVar(list, key)) {
    Value previous = std::move(found->value);
    if (entry.value.isNil()) {
      list.erase(list.begin() + (found - list.data()));
    } else {
      // The new entry arrives without a name, so it must take over the stored one before it
      // overwrites it.
      entry.name = std::move(found->name);
      *found = std::move(entry);
    }
    return previous;
  }
  if (entry.value.isNil()) return {};

  // Storing at position 5 in a list of two resizes it to four, leaving two empty entries between,
  // and a key without a name then yields the name "5".
  if (const std::int64_t position = key.Position().value_or(0); position > 0) list.resize(position - 1);
  const auto name = key.Name();
  entry.name = name ? std::string(text::Trim(*name)) : std::to_string(list.size() + 1);
  list.push_back(std::move(entry));
  return {};
}

}  // namespace

Value __SETVAR(VariableList& list, VarKey key, Value value, bool asText) {
  if (asText && !value.isNil() && !value.isText()) value = Var2Char(value);
  return Store(list, key, {{}, std::move(value)});
}

Value __SETVAR2(ParameterList& list, VarKey key, Value value, std::optional<std::string> attrib,
                std::optional<int> format) {
  if (key.Position()) return {};
  return Store(list, key, {{}, std::move(value), std::move(attrib), format});
}

Value __GETSETVAR(VariableList& list, std::string_view name, Value value) {
  return value.isNil() ? __GETVAR(list, name) : __SETVAR(list, name, std::move(value));
}

std::optional<std::string> OptionalText(Value value) {
  if (value.isNil()) return std::nullopt;
  return value.isText() ? std::move(value.AsText()) : Var2Char(value);
}

}  // namespace quorvel
