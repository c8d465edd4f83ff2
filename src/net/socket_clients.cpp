// Parents and their clients.
//
// One lock guards the relations of all sockets, so a parent and a client that act at once cannot wait for
// each other. No socket may be released while it is held: the pointers that could be the last are declared
// first.

#include <utility>

#include "quorvel/net/socket.hpp"

#include "platform/immortal.hpp"

namespace quorvel {
namespace {

std::mutex& RelationsMutex() {
  static const Immortal<std::mutex> mutex;
  return *mutex;
}

}  // namespace

std::shared_ptr<qvSocket> qvSocket::Parent() const {
  const std::lock_guard lock(RelationsMutex());
  return parent_.lock();
}

std::vector<std::shared_ptr<qvSocket>> qvSocket::ClientList() const {
  const std::lock_guard lock(RelationsMutex());
  return {clients_.begin(), clients_.end()};
}

std::size_t qvSocket::ClientCount() const {
  const std::lock_guard lock(RelationsMutex());
  return clients_.size();
}

qvSocket& qvSocket::SetParent(const std::shared_ptr<qvSocket>& parent) {
  Relink(parent, nullptr);
  return *this;
}

qvSocket& qvSocket::AddClient(const std::shared_ptr<qvSocket>& client) {
  if (const auto self = SharedFrom(this); self && client) client->Relink(self, nullptr);
  return *this;
}

qvSocket& qvSocket::DelClient(const std::shared_ptr<qvSocket>& client) {
  if (client) client->Relink(nullptr, this);
  return *this;
}

// Moves the socket to the list of `parent`; with `onlyFrom`, only out of that socket's list. One that is
// still being constructed has no owner to put there, and is listed by `Created`.
void qvSocket::Relink(const std::shared_ptr<qvSocket>& parent, const qvSocket* onlyFrom) {
  const auto self = SharedFrom(this);
  std::shared_ptr<qvSocket> former;
  std::vector<std::shared_ptr<qvSocket>> ancestors;
  std::unique_lock lock(RelationsMutex());

  former = parent_.lock();
  if ((onlyFrom && former.get() != onlyFrom) || (former == parent && entry_)) return;
  if (parent.get() == this) return;
  if (!clients_.empty()) {
    for (auto above = parent; above; above = ancestors.back()->parent_.lock()) {
      ancestors.push_back(above);
      if (above == self) return;
    }
  }

  const bool leaves = former && entry_;
  if (leaves) former->clients_.erase(*entry_);
  entry_.reset();
  parent_ = parent;
  if (parent && self) entry_ = parent->clients_.insert(parent->clients_.end(), self);
  lock.unlock();
  if (leaves) former->ClientLeft();
}

void qvSocket::ReleaseClients() {
  Clients released;
  std::unique_lock lock(RelationsMutex());
  released.swap(clients_);
  for (const auto& client : released) {
    client->parent_.reset();
    client->entry_.reset();
  }
  lock.unlock();
  if (!released.empty()) ClientLeft();
}

}  // namespace quorvel
