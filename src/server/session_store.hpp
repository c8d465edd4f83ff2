#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/server/session.hpp"

namespace quorvel::detail {

/// Sessions in slots that are numbered from 1. The last slot is never free. The caller locks.
class SessionStore {
 public:
  /// Null is a free slot.
  using Slots = std::vector<std::shared_ptr<qvSession>>;

  /// A handle for a slot that nobody can guess.
  static std::string NewHandle(std::size_t slot);
  /// The slot that a handle points at; 0 for none.
  static std::size_t SlotOf(std::string_view handle);

  /// Returns the slot that the session got: the lowest free one.
  std::size_t Add(std::shared_ptr<qvSession> session);
  /// Frees `slot` if it holds `session`.
  void Remove(std::size_t slot, const qvSession& session);
  void Replace(Slots slots);

  /// Null for a slot that is free or does not exist.
  std::shared_ptr<qvSession> At(std::size_t slot) const;
  /// The session with that handle, or null. The time taken tells nothing of how close a guess was.
  std::shared_ptr<qvSession> Find(std::string_view handle) const;

  const Slots& All() const { return slots_; }
  std::size_t Occupied() const { return slots_.size() - free_.size(); }

 private:
  void DropTrailingFreeSlots();

  Slots slots_;
  std::set<std::size_t> free_;
};

}  // namespace quorvel::detail
