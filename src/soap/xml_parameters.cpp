#include "quorvel/soap/xml_parameters.hpp"

#include <utility>

#include "quorvel/host/error.hpp"

namespace quorvel {

Value XMLParameters::GetVar(VarKey key) const {
  const auto lock = LockParameters();
  const Parameter* entry = FindVar(VarList, key);
  if (!entry) return {};

  const bool isAttachment = key.Name() && entry->format && entry->value.isText() && ResolvesAttachments();
  const auto payload = isAttachment ? Attachments() : nullptr;
  if (!payload) return entry->value;
  Value content = payload->GetPayload(entry->value.AsText());
  if (content.isNil()) return entry->name;
  return content;
}

Value XMLParameters::GetVar(std::span<const VarKey> path, std::size_t level) const {
  if (level < 1 || level > path.size()) return {};
  Value value = GetVar(path[level - 1]);
  if (level == path.size()) return value;
  const auto inner = value.AsObject<XMLParameters>();
  return inner ? inner->GetVar(path, level + 1) : Value();
}

ParameterList XMLParameters::GetVar() const {
  const auto lock = LockParameters();
  return VarList;
}

std::optional<std::string> XMLParameters::GetVarAttrib(VarKey key) const {
  const auto lock = LockParameters();
  const Parameter* entry = FindVar(VarList, key);
  return entry ? entry->attrib : std::nullopt;
}

Value XMLParameters::SetVar(VarKey key, Value value, std::optional<std::string> attrib,
                            std::optional<int> format) {
  const auto lock = LockParameters();
  ParametersChanged();
  return __SETVAR2(VarList, key, std::move(value), std::move(attrib), format);
}

void XMLParameters::AddVar(std::string_view name, Value value, std::optional<std::string> attrib,
                           std::optional<int> format) {
  const auto lock = LockParameters();
  ParametersChanged();
  VarList.push_back({std::string(name), std::move(value), std::move(attrib), format});
}

std::string XMLParameters::AddPayload(std::string_view name, Value value, std::optional<int> kind,
                                      std::optional<std::string_view> mediaType, std::optional<int> typeT,
                                      std::optional<std::string_view> id, std::string_view options,
                                      std::optional<std::int64_t> position,
                                      std::optional<std::string> attrib) {
  const auto lock = LockParameters();
  const auto payload = Attachments();
  if (!payload) {
    Raise(BaseError("There is no payload to hold the attachment", "AddPayload"));
    return {};
  }
  std::string contentId = payload->Add(std::move(value), kind, mediaType, typeT, id, options, position);
  AddVar(name, contentId, std::move(attrib), payload->Format);
  return contentId;
}

}  // namespace quorvel
