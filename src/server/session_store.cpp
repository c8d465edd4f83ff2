/*
 * Keeps sessions in numbered slots and makes the handles that lead to them. A handle is the slot
 * number, "*" and random digits: the number finds the slot without a search, and the whole text
 * must then match the session's own handle.
 */
#include "server/session_store.hpp"

#include <utility>

#include "quorvel/host/runtime.hpp"
#include "quorvel/host/text.hpp"

namespace quorvel::detail {
namespace {

constexpr std::size_t handleDigits = 40;  // more than 128 bits

bool EqualInConstantTime(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  volatile int difference = 0;  // volatile keeps the compiler from leaving the loop early
  for (std::size_t i = 0; i < left.size(); ++i) difference = difference | (left[i] ^ right[i]);
  return difference == 0;
}

}  // namespace

std::string SessionStore::NewHandle(std::size_t slot) {
  constexpr int unbiasedBytes = 250;  // the largest multiple of ten that a byte can count to
  std::string digits;
  while (digits.size() < handleDigits) {
    for (const unsigned char byte : RandomBytes(handleDigits - digits.size())) {
      // Bytes 250 to 255 are skipped; they would make the digits 0 to 5 likelier than the others.
      // The outer loop asks again for as many digits as are lacking.
      if (byte < unbiasedBytes) digits += static_cast<char>('0' + byte % 10);
    }
  }
  return text::Concat(std::to_string(slot), "*", digits);
}

std::size_t SessionStore::SlotOf(std::string_view handle) {
  return text::ParseDigits(text::Cut(handle, "*").before).value_or(0);
}

std::size_t SessionStore::Add(std::shared_ptr<qvSession> session) {
  if (free_.empty()) {
    slots_.push_back(std::move(session));
    return slots_.size();
  }
  const std::size_t slot = free_.extract(free_.begin()).value();
  slots_[slot - 1] = std::move(session);
  return slot;
}

void SessionStore::Remove(std::size_t slot, const qvSession& session) {
  // The slot may have passed to another session since the caller looked it up; that one must stay.
  if (At(slot).get() != &session) return;
  free_.insert(slot);
  slots_[slot - 1] = nullptr;
  DropTrailingFreeSlots();
}

void SessionStore::Replace(Slots slots) {
  slots_.swap(slots);
  free_.clear();
  for (std::size_t slot = 1; slot <= slots_.size(); ++slot) {
    if (!slots_[slot - 1]) free_.insert(slot);
  }
  DropTrailingFreeSlots();
}

std::shared_ptr<qvSession> SessionStore::At(std::size_t slot) const {
  return slot >= 1 && slot <= slots_.size() ? slots_[slot - 1] : nullptr;
}

std::shared_ptr<qvSession> SessionStore::Find(std::string_view handle) const {
  auto session = At(SlotOf(handle));
  return session && EqualInConstantTime(session->Handle().value_or(""), handle) ? session : nullptr;
}

// With slots 1 to 3 and 2 already free, removing 3 drops both 3 and 2. An empty store ends the
// loop, as slot 0 is never in the set.
void SessionStore::DropTrailingFreeSlots() {
  while (free_.erase(slots_.size()) != 0) slots_.pop_back();
}

}  // namespace quorvel::detail
