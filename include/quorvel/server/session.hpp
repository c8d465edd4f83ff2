#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/foundation/timing.hpp"
#include "quorvel/foundation/variable_list.hpp"
#include "quorvel/host/class.hpp"
#include "quorvel/host/clock.hpp"

namespace quorvel {

/// What a server remembers of one visitor between requests. All sessions of the process live in one store,
/// from `New` until they are closed or swept. Every function is thread-safe.
class qvSession : public virtual Object {
 public:
  /// Runs under the store's lock, just before the session leaves the store. It may use this class freely.
  using CloseHook = std::function<void(qvSession&)>;

  static constexpr std::string_view defaultFile = "qvlsession.bin";

  static void initClass();

  /// Starts the sweep clock of an owner: the `ThreadID` of a server.
  static void Register(int owner);
  /// Drops that clock. The owner's sessions stay.
  static void Unregister(int owner);
  /// The `Seconds()` of that owner's last sweep; of anybody's for no owner or one that is not registered.
  static double LastSweep(std::optional<int> owner = {});

  /// Pings the session that `handle` names. False if it names none.
  static bool KeepAlive(std::string_view handle);
  /// The session that `handle` names, pinged, whoever owns it. If it names none: a new one of `owner`, or
  /// null with `noCreate`.
  static std::shared_ptr<qvSession> Open(std::optional<std::string_view> handle = {}, bool noCreate = false,
                                         std::optional<int> owner = {});

  /// Removes the sessions that have been idle for at least `minutes`: those of `owner`, or everybody's if
  /// there is none or nobody has ever registered. They keep their handles and variables. 0 minutes without
  /// `onClose` empties the store, whatever the owner.
  static void SweepSessions(double minutes, const CloseHook& onClose = {}, std::optional<int> owner = {});

  static std::size_t ActiveSessions();
  /// In slot order.
  static std::vector<std::shared_ptr<qvSession>> GetOpenSessions();

  /// Writes the store to a hidden file that only its owner can read. A failure keeps the previous file; a
  /// variable that `Var2Bin` cannot write raises its runtime error.
  static bool SaveSessions(std::string_view file = defaultFile);
  /// Replaces the store by the one in `file`. False, and nothing changes, if that holds none. The
  /// sessions keep their `Owner`, but while that is not registered, the sweep of any owner takes them.
  static bool RestoreSessions(std::string_view file = defaultFile);

  /// `New` puts the session into the lowest free slot of the store.
  explicit qvSession(std::optional<int> owner = {});

  /// The slot number, "*" and random digits; nothing after `Close`. Whoever knows it has the session.
  std::optional<std::string> Handle() const;

  /// Takes the session out of the store, and drops its handle, variables and `Cargo`.
  void Close(const CloseHook& onClose = {});

  /// Notes an access now.
  void Ping();
  double MinutesIdle() const;
  quorvel::UpTime UpTime() const { return UpTimeSince({DateStarted, TimeStarted}); }

  /// A variable; NIL if there is none.
  Value GetVar(VarKey name) const;
  /// Returns the previous value. NIL removes the variable.
  Value SetVar(VarKey name, Value value);
  /// Other names of `GetVar` and `SetVar`; they do not touch `Cargo`.
  Value GetCargo(VarKey name) const { return GetVar(name); }
  Value SetCargo(VarKey name, Value value) { return SetVar(name, std::move(value)); }

  /// All variables at once.
  VariableList VarList() const;
  void VarList(VariableList variables);

  std::optional<int> Owner;
  Date DateStarted;
  double TimeStarted = 0;
  std::atomic<Date> AccessDate;
  std::atomic<double> AccessTime;
  Value Cargo;  ///< Free for the application, and not guarded by any lock.

 protected:
  void Created() override;

 private:
  double MinutesIdleAt(const DateTime& now) const;
  Value Save() const;
  static std::shared_ptr<qvSession> Restore(const Value& saved, std::size_t slot);

  mutable std::mutex mutex_;
  std::optional<std::string> handle_;
  VariableList variables_;
  bool isRestored_ = false;
};

inline Class<qvSession> QVSESSION() { return ClassOf<qvSession>(); }

}  // namespace quorvel
