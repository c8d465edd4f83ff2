#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quorvel/host/clock.hpp"
#include "quorvel/host/object.hpp"
#include "quorvel/host/value.hpp"

namespace quorvel {

/// An object with a thread of its own. Make it with `New`: the running thread keeps its object alive.
/// The methods may be called from any thread.
class Thread : public virtual Object {
 public:
  explicit Thread(std::string name = {});
  ~Thread() override;

  /// Runs `Execute` on a new thread. False if it already runs, if no `std::shared_ptr` owns the object, or if
  /// the system has no thread to give.
  /// A thread that has ended can be started again.
  bool Start();
  /// Runs `body` once, in place of `Execute`; the interval plays no part.
  bool Start(std::function<void()> body);
  /// The same for the function that `RegisterFunction` registered under `function`, with `arguments`. False
  /// also if there is none.
  bool Start(std::string_view function, std::vector<Value> arguments = {});

  /// Has `Execute` run again each time it returns: after `interval`, at once for 0, never for nothing.
  /// Taking the interval away ends a pause at once.
  void SetInterval(std::optional<Hundredths> interval);

  /// Waits for the thread to end, without limit for 0. True if it has ended or never ran; false after the
  /// time is up, and on the thread itself.
  bool Synchronize(Hundredths wait);

  /// True from `Start` until the thread has run `AtEnd`.
  bool active() const;

  /// The number that `ThreadID()` gives on this object's thread. It is the same for every run.
  int ThreadID() const { return id_; }
  const std::string& name() const { return name_; }

  /// The exception that ended the last run, if one did.
  std::exception_ptr Failure() const;

  /// Called on the thread when it ends, before `AtEnd`. Set it before `Start`.
  std::function<void()> atEnd;

 protected:
  /// The body of the thread.
  virtual void Execute() {}
  /// Called inside `Start`, on the caller's thread, before the new thread exists.
  virtual void Starting() {}
  /// Called on the thread when it ends, whatever ended it.
  virtual void AtEnd() {}

  /// Ends the calling thread, which must be this object's, by unwinding its stack.
  [[noreturn]] static void Quit();

 private:
  void Run(std::function<void()> body);
  bool AwaitNextRun();
  void Guarded(const std::function<void()>& step);
  void Finish();

  const std::string name_;
  const int id_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  bool active_ = false;
  std::optional<Hundredths> interval_;
  std::exception_ptr failure_;
};

/// The calling thread's number: positive, and unique in the process. Any thread has one.
int ThreadID();

namespace detail {
Thread* CurrentThread();
}

/// The object whose thread is the calling one, if it is a `T`; otherwise null. Valid while the thread runs.
template <class T = Thread>
T* ThreadObject() {
  return dynamic_cast<T*>(detail::CurrentThread());
}

/// Waits for all of `threads` to end, for `wait` in all or without limit for 0. True if they have.
bool ThreadWaitAll(std::span<const std::shared_ptr<Thread>> threads, Hundredths wait);

}  // namespace quorvel
