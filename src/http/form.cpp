/*
 * Holds a form as decoded fields and as encoded text, both under one mutex. Parse keeps the text
 * it was given, and AsString returns that until SetVar drops it, then encodes the fields anew and
 * keeps the result.
 */
#include "quorvel/http/form.hpp"

#include "quorvel/foundation/url_encoding.hpp"

namespace quorvel {

qvForm& qvForm::Parse(std::string form) {
  const std::lock_guard lock(mutex_);
  VarList = QVURLDECODE(form);
  encoded_ = std::move(form);
  return *this;
}

std::optional<std::string> qvForm::GetVar(VarKey key) const {
  const std::lock_guard lock(mutex_);
  return OptionalText(__GETVAR(VarList, key));
}

VariableList qvForm::GetVar() const {
  const std::lock_guard lock(mutex_);
  // Returns a copy, since a reference would be read after the lock is gone.
  return VarList;
}

std::optional<std::string> qvForm::SetVar(VarKey key, Value value) {
  const std::lock_guard lock(mutex_);
  encoded_.reset();
  return OptionalText(__SETVAR(VarList, key, std::move(value), true));
}

VariableList qvForm::SetVar(VariableList fields) {
  const std::lock_guard lock(mutex_);
  encoded_.reset();
  return std::exchange(VarList, std::move(fields));
}

std::string qvForm::AsString() {
  const std::lock_guard lock(mutex_);
  if (!encoded_) encoded_ = QVURLENCODE(VarList);
  return *encoded_;
}

}  // namespace quorvel
