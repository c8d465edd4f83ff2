/*
 * Runs a given body, a named function or the object's own Execute on a std::thread that shares
 * ownership of its object. Start marks the object active and creates the thread, Run takes it
 * through the body and the end handlers, and Finish wakes those who wait in Synchronize. mutex_
 * guards the active flag, the failure, the interval and the thread handle.
 */
#include "quorvel/host/thread.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <utility>

#include "quorvel/host/functions.hpp"

#include "host/function_table.hpp"
#include "host/quit.hpp"
#include "host/waiting.hpp"

namespace quorvel {
namespace {

constexpr std::size_t maxSystemNameLength = 15;

thread_local Thread* currentObject = nullptr;
thread_local int currentId = 0;

// Gives 1 to 0x7FFFFFFF, so that 0 stays free to mean that a thread has no id yet.
int NextId() {
  static std::atomic<unsigned> count = 0;
  return static_cast<int>(count++ % 0x7FFF'FFFF) + 1;
}

using Duration = std::chrono::duration<Hundredths, std::centi>;

}  // namespace

Thread::Thread(std::string name) : name_(std::move(name)), id_(NextId()) {}

Thread::~Thread() {
  // The thread held this object, so it has nothing left to do but to exit.
  if (thread_.joinable()) thread_.detach();
}

bool Thread::Start() { return Start(std::function<void()>()); }

bool Thread::Start(std::string_view function, std::vector<Value> arguments) {
  const auto called = detail::FindFunction(function);
  if (!called) return false;
  return Start([called, arguments = std::move(arguments)] { (*called)(arguments); });
}

bool Thread::Start(std::function<void()> body) {
  auto self = SharedFrom(this);
  std::unique_lock lock(mutex_);
  if (!self || active_) return false;
  active_ = true;
  failure_ = nullptr;
  std::thread ended = std::move(thread_);
  lock.unlock();
  if (ended.joinable()) ended.join();

  try {
    Starting();
    // Finish needs this lock too, so even a body that ends at once cannot turn the object inactive
    // before thread_ is stored for Synchronize to join.
    const std::lock_guard creating(mutex_);
    thread_ = std::thread(
        [self = std::move(self), body = std::move(body)]() mutable { self->Run(std::move(body)); });
    return true;
  } catch (const std::system_error&) {
    Finish();
    return false;
  } catch (...) {
    Finish();
    throw;
  }
}

void Thread::Run(std::function<void()> body) {
  currentObject = this;
  currentId = id_;
  if (!name_.empty()) pthread_setname_np(pthread_self(), name_.substr(0, maxSystemNameLength).c_str());

  // Moving the body out destroys its captures before the end handlers run.
  Guarded(body ? std::exchange(body, nullptr) : [this] {
    do {
      Execute();
    } while (AwaitNextRun());
  });
  if (atEnd) Guarded(atEnd);
  Guarded([this] { AtEnd(); });

  currentObject = nullptr;
  Finish();
}

bool Thread::AwaitNextRun() {
  std::unique_lock lock(mutex_);
  // A missing interval does not compare as above 0 and ends the loop; 0 or less repeats at once.
  // Clearing it cuts the pause short, but a new value counts only from the next pause.
  if (interval_ > 0) detail::Await(changed_, lock, *interval_, [this] { return !interval_; });
  return interval_.has_value();
}

void Thread::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const detail::QuitSignal&) {
    return;
  } catch (...) {
    const std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
  }
}

void Thread::Finish() {
  const std::lock_guard lock(mutex_);
  active_ = false;
  changed_.notify_all();
}

void Thread::SetInterval(std::optional<Hundredths> interval) {
  const std::lock_guard lock(mutex_);
  interval_ = interval;
  changed_.notify_all();
}

bool Thread::Synchronize(Hundredths wait) {
  if (currentId == id_) return false;
  std::unique_lock lock(mutex_);
  if (!detail::Await(changed_, lock, wait, [this] { return !active_; })) return false;
  // Taken under the lock, so that only one of several waiters joins the thread.
  std::thread exiting = std::move(thread_);
  lock.unlock();
  if (exiting.joinable()) exiting.join();
  return true;
}

bool Thread::active() const {
  const std::lock_guard lock(mutex_);
  return active_;
}

std::exception_ptr Thread::Failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

void Thread::Quit() { throw detail::QuitSignal(); }

int ThreadID() {
  if (currentId == 0) currentId = NextId();
  return currentId;
}

Thread* detail::CurrentThread() { return currentObject; }

bool ThreadWaitAll(std::span<const std::shared_ptr<Thread>> threads, Hundredths wait) {
  const auto deadline = std::chrono::steady_clock::now() + detail::WaitingTime(wait);
  bool ended = true;
  for (const auto& thread : threads) {
    // Rounded up, since 0 would make Synchronize wait without limit: 3 ms left count as 1
    // hundredth. With a wait of 50, a first thread that takes 30 leaves 20 for the second.
    const Hundredths left = std::chrono::ceil<Duration>(deadline - std::chrono::steady_clock::now()).count();
    if (wait <= 0 || left > 0) {
      ended &= thread->Synchronize(wait <= 0 ? 0 : left);
    } else {
      ended &= !thread->active();
    }
  }
  return ended;
}

}  // namespace quorvel
