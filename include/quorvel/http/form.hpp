#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quorvel/foundation/body.hpp"
#include "quorvel/foundation/variable_list.hpp"
#include "quorvel/host/class.hpp"

namespace quorvel {

/// A URL-encoded form: the body of a message, as a list of fields. The methods are thread-safe.
class qvForm : public Body {
 public:
  qvForm() = default;
  explicit qvForm(std::string form) { Parse(std::move(form)); }

  /// Replaces all fields by those of an encoded text.
  qvForm& Parse(std::string form);
  /// Removes all fields.
  qvForm& Reset() { return Parse({}); }

  /// A field, or all of them.
  std::optional<std::string> GetVar(VarKey key) const;
  VariableList GetVar() const;
  /// Stores the text of `value`; NIL removes the field. Returns the previous value.
  std::optional<std::string> SetVar(VarKey key, Value value);
  /// Replaces all fields, and returns the previous ones.
  VariableList SetVar(VariableList fields);

  /// The encoded text: the one that was parsed, byte for byte, until a field is set.
  std::string AsString() override;
  std::string MediaType() const override { return MimeType; }
  Value Field(std::string_view name) override { return GetVar(name); }

  std::string MimeType = "application/x-www-form-urlencoded";
  VariableList VarList;  ///< The fields, decoded. Change them with `SetVar`.
  Value Cargo;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> encoded_ = "";  // nothing while it lags behind VarList
};

inline Class<qvForm> QVFORM() { return ClassOf<qvForm>(); }

}  // namespace quorvel
