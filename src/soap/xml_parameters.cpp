#include "quorvel/soap/xml_parameters.hpp"

#include <utility>

#include "quorvel/host/error.hpp"

namespace quorvel {

void XMLParameters::ParameterLock::lock() {
  const std::thread::id self = std::this_thread::get_id();
  // Only this thread stores its own id, so a stale load can never show it falsely.
  if (holder_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  std::uint32_t seen = 0;
  if (!state_.compare_exchange_strong(seen, 1, std::memory_order_acquire)) {
    if (seen != 2) seen = state_.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
      state_.wait(2, std::memory_order_relaxed);
      seen = state_.exchange(2, std::memory_order_acquire);
    }
  }
  holder_.store(self, std::memory_order_relaxed);
  depth_ = 1;
}

void XMLParameters::ParameterLock::unlock() {
  if (--depth_ > 0) return;
  holder_.store(std::thread::id(), std::memory_order_relaxed);
  if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
}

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
