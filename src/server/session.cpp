/*
 * Keeps the process-wide set of sessions that clients name by handle, drops idle ones, and saves
 * them to a file and restores them. A session enters the store when it is created, is found and
 * kept fresh through Open, and leaves through Close, a sweep or a restore that replaces the whole
 * store. The class lock guards the store and the sweep times; a session's own lock guards its
 * handle and variables, and code that needs both takes the class lock first.
 */
#include "quorvel/server/session.hpp"

#include <map>
#include <utility>

#include "quorvel/host/error.hpp"
#include "quorvel/host/file.hpp"
#include "quorvel/host/serialize.hpp"

#include "platform/immortal.hpp"
#include "server/session_store.hpp"

namespace quorvel {
namespace {

using detail::SessionStore;

struct ClassState {
  // Recursive, because SweepSessions and Close run the caller's hook while they hold it, and the
  // hook may call functions that lock it again.
  std::recursive_mutex mutex;  // taken before the lock of any session
  SessionStore store;
  std::map<int, double> sweepTimes;
  // Set by the first Register and not cleared by Unregister. While it is false, SweepSessions does
  // not filter by owner.
  bool knowsOwners = false;
  double lastSweep = Seconds();
};

ClassState& State() {
  static Immortal<ClassState> state;
  return *state;
}

// The items of a session in the saved store.
struct Saved {
  // Save writes its array in this order and Restore reads by these indexes, so a new order would
  // misread files that are already saved. Count is the length Restore insists on.
  enum : std::size_t {
    Handle,
    Owner,
    DateStarted,
    TimeStarted,
    AccessDate,
    AccessTime,
    Variables,
    Cargo,
    Count
  };
};

}  // namespace

void qvSession::initClass() { State(); }

void qvSession::Register(int owner) {
  const std::lock_guard lock(State().mutex);
  State().sweepTimes.try_emplace(owner, Seconds());
  State().knowsOwners = true;
}

void qvSession::Unregister(int owner) {
  const std::lock_guard lock(State().mutex);
  State().sweepTimes.erase(owner);
}

double qvSession::LastSweep(std::optional<int> owner) {
  ClassState& state = State();
  const std::lock_guard lock(state.mutex);
  const auto entry = owner ? state.sweepTimes.find(*owner) : state.sweepTimes.end();
  return entry == state.sweepTimes.end() ? state.lastSweep : entry->second;
}

bool qvSession::KeepAlive(std::string_view handle) { return Open(handle, true) != nullptr; }

std::shared_ptr<qvSession> qvSession::Open(std::optional<std::string_view> handle, bool noCreate,
                                           std::optional<int> owner) {
  if (handle) {
    const std::lock_guard lock(State().mutex);
    if (auto session = State().store.Find(*handle)) {
      session->Ping();
      return session;
    }
  }
  return noCreate ? nullptr : QVSESSION().New(owner);
}

void qvSession::SweepSessions(double minutes, const CloseHook& onClose, std::optional<int> owner) {
  ClassState& state = State();
  const std::lock_guard lock(state.mutex);
  const DateTime now = Now();
  const bool byOwner = owner && state.knowsOwners;

  // The owner of a restored session may have ended with the process that saved it.
  const auto isOrphan = [&](const qvSession& session) {
    return session.isRestored_ && session.Owner && !state.sweepTimes.contains(*session.Owner);
  };

  if (minutes == 0 && !onClose) state.store.Replace({});
  // The size is read once. Remove, or a hook that closes other sessions, may shrink the store
  // meanwhile; At then gives null for the slots that are gone.
  for (std::size_t slot = state.store.All().size(); slot >= 1; --slot) {
    const auto session = state.store.At(slot);
    if (!session || session->MinutesIdleAt(now) < minutes) continue;
    // A session without an owner matches no owner and stays. An orphan goes with the sweep of
    // whichever owner comes first, since its own will not sweep it.
    if (byOwner && session->Owner != *owner && !isOrphan(*session)) continue;
    if (onClose) onClose(*session);
    state.store.Remove(slot, *session);
  }

  state.lastSweep = Seconds();
  if (byOwner) state.sweepTimes[*owner] = state.lastSweep;
}

std::size_t qvSession::ActiveSessions() {
  const std::lock_guard lock(State().mutex);
  return State().store.Occupied();
}

std::vector<std::shared_ptr<qvSession>> qvSession::GetOpenSessions() {
  const std::lock_guard lock(State().mutex);
  auto sessions = State().store.All();
  std::erase(sessions, nullptr);
  return sessions;
}

bool qvSession::SaveSessions(std::string_view file) {
  const std::lock_guard lock(State().mutex);
  Array slots;
  // Free slots are saved as nil, so that each session comes back in the slot whose number is part
  // of its handle.
  for (const auto& session : State().store.All()) slots.push_back(session ? session->Save() : Value());
  const std::string bytes = Var2Bin(std::move(slots));
  return !bytes.empty() && ReplaceFile(file, bytes, FileAttribute::Hidden | FileAttribute::OwnerOnly);
}

bool qvSession::RestoreSessions(std::string_view file) {
  const auto bytes = FExists(file) ? MemoRead(file) : std::nullopt;
  if (!bytes) return false;

  SessionStore::Slots slots;
  const ErrorBlockScope quietly(BreakWithError);
  // The slots are built aside, so one bad item fails the whole restore and leaves the present
  // sessions as they were.
  const auto failure = Recover([&] {
    const Value store = Bin2Var(*bytes);
    for (const Value& saved : store.AsArray()) {
      slots.push_back(saved.isNil() ? nullptr : Restore(saved, slots.size() + 1));
    }
  });
  if (failure) return false;

  const std::lock_guard lock(State().mutex);
  State().store.Replace(std::move(slots));
  return true;
}

Value qvSession::Save() const {
  Array variables;
  for (const auto& [name, value] : VarList()) variables.emplace_back(Array{name, value});
  return Array{Handle(),          Owner,     DateStarted, TimeStarted, AccessDate.load(),
               AccessTime.load(), variables, Cargo};
}

// Leaves the caller's recovery sequence if `saved` is not the session of that slot.
std::shared_ptr<qvSession> qvSession::Restore(const Value& saved, std::size_t slot) {
  const Array& items = saved.AsArray();
  if (items.size() != Saved::Count || SessionStore::SlotOf(items[Saved::Handle].AsText()) != slot) Break();

  // Made directly and not through Open, because it must keep its saved handle; it gets into the
  // store when RestoreSessions replaces the slots.
  auto session = std::make_shared<qvSession>();
  session->isRestored_ = true;
  session->handle_ = items[Saved::Handle].AsText();
  if (!items[Saved::Owner].isNil()) session->Owner = static_cast<int>(items[Saved::Owner].AsInteger());
  session->DateStarted = items[Saved::DateStarted].AsDate();
  session->TimeStarted = items[Saved::TimeStarted].AsNumber();
  session->AccessDate = items[Saved::AccessDate].AsDate();
  session->AccessTime = items[Saved::AccessTime].AsNumber();
  for (const Value& variable : items[Saved::Variables].AsArray()) {
    session->variables_.push_back({variable.AsArray().at(0).AsText(), variable.AsArray().at(1)});
  }
  session->Cargo = items[Saved::Cargo];
  return session;
}

qvSession::qvSession(std::optional<int> owner) : Owner(owner) {
  const DateTime now = Now();
  AccessDate = DateStarted = now.date;
  AccessTime = TimeStarted = now.seconds;
}

void qvSession::Created() {
  Object::Created();
  const std::scoped_lock lock(State().mutex, mutex_);
  // The slot comes first, as the handle contains its number. The class lock is held throughout, so
  // no lookup meets the session before it has its handle.
  handle_ = SessionStore::NewHandle(State().store.Add(SharedFrom(this)));
}

std::optional<std::string> qvSession::Handle() const {
  const std::lock_guard lock(mutex_);
  return handle_;
}

void qvSession::Close(const CloseHook& onClose) {
  const auto self = SharedFrom(this);  // the store may be the only other owner
  const std::lock_guard classLock(State().mutex);
  const auto handle = Handle();
  if (!handle) return;
  // After a restore, the store may hold another object under the same handle; then that one is
  // passed to the hook and removed.
  if (const auto stored = State().store.Find(*handle)) {
    if (onClose) onClose(*stored);
    State().store.Remove(SessionStore::SlotOf(*handle), *stored);
  }
  Cargo = {};
  VarList({});
  const std::lock_guard lock(mutex_);
  handle_.reset();
}

// The date is written first and read last, so that a ping at midnight cannot look a day old.
void qvSession::Ping() {
  const DateTime now = Now();
  AccessDate = now.date;
  AccessTime = now.seconds;
}

double qvSession::MinutesIdleAt(const DateTime& now) const {
  constexpr double minutesPerDay = 1440;
  // Across midnight this is negative and the date makes up for it: pinged at 86340 s, looked at 60
  // s into the next day, gives -1438 + 1440 = 2 minutes. If a ping at midnight falls between the
  // two reads, the result is too small, and the session merely counts as fresh.
  const double seconds = now.seconds - AccessTime;
  return (now.date - AccessDate.load()) * minutesPerDay + seconds / 60;
}

double qvSession::MinutesIdle() const { return MinutesIdleAt(Now()); }

Value qvSession::GetVar(VarKey name) const {
  const std::lock_guard lock(mutex_);
  return __GETVAR(variables_, name);
}

Value qvSession::SetVar(VarKey name, Value value) {
  const std::lock_guard lock(mutex_);
  return __SETVAR(variables_, name, std::move(value));
}

VariableList qvSession::VarList() const {
  const std::lock_guard lock(mutex_);
  return variables_;
}

void qvSession::VarList(VariableList variables) {
  const std::lock_guard lock(mutex_);
  // The old list ends up in the parameter, which outlives the lock, so its values are destroyed
  // after the lock is released.
  variables_.swap(variables);
}

}  // namespace quorvel
