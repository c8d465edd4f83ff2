/*
 * Parks a worker's thread between connections and ends it on request. The parked thread waits on
 * `stage_` and `Stopped`; `Enter` and `RequestStop` change them under `stageMutex_` and then
 * notify it.
 */
#include "quorvel/server/worker.hpp"

#include <utility>

#include "quorvel/server/server.hpp"

#include "server/thread_wait.hpp"

namespace quorvel {

ServerWorker::ServerWorker(const std::shared_ptr<qvSocket>& parent, SocketHandle handle, ssl_st* session,
                           std::string name)
    : qvSocket(parent, handle, session), Thread(std::move(name)) {
  SetThreadID(ThreadID());
}

bool ServerWorker::Stop(Hundredths wait) {
  RequestStop();
  return AwaitEnd(wait);
}

void ServerWorker::RequestStop() {
  {
    // Without the lock, the flag could change between the waiter's check and its sleep, and the
    // notification would be lost.
    const std::lock_guard lock(stageMutex_);
    Stopped = true;
  }
  Terminated = true;
  stageChanged_.notify_one();
  Interrupt();
}

bool ServerWorker::AwaitEnd(Hundredths wait) { return ThreadObject() == this || Synchronize(wait); }

bool ServerWorker::AwaitEndBy(Milliseconds due) {
  return ThreadObject() == this || detail::AwaitEndBy(*this, due);
}

bool detail::AwaitEndBy(Thread& thread, Milliseconds due) {
  constexpr Hundredths slice = 1;
  // A thread cannot wait for its own end, and while it runs this code it has not ended.
  if (ThreadObject() == &thread) return false;
  while (!thread.Synchronize(slice)) {
    if (TickCount() >= due) return false;
  }
  return true;
}

Milliseconds detail::DueIn(Hundredths wait) {
  constexpr Milliseconds perHundredth = 10;
  return TickCount() + wait * perHundredth;
}

bool ServerWorker::AwaitNextConnection(std::shared_ptr<qvServer> server) {
  // Set before the server can see the worker: set later, it could overwrite a `Claimed` or
  // `Serving`.
  Enter(Stage::Pooled);
  server->AddToPool(SharedFrom(this));
  server.reset();

  std::unique_lock lock(stageMutex_);
  // A claimed worker that is stopped keeps waiting here until it becomes `Serving`, so its
  // claimant never loses it midway.
  stageChanged_.wait(lock, [&] { return stage_ == Stage::Serving || (stage_ == Stage::Pooled && Stopped); });
  return stage_ == Stage::Serving;
}

// Reserves a pooled worker for a connection: its thread neither ends nor looks at the socket until the server
// has made it `Serving`. False if it is too late for that.
bool ServerWorker::Claim() {
  const std::lock_guard lock(stageMutex_);
  if (Stopped) return false;
  stage_ = Stage::Claimed;
  return true;
}

void ServerWorker::Enter(Stage stage) {
  {
    const std::lock_guard lock(stageMutex_);
    stage_ = stage;
  }
  stageChanged_.notify_one();
}

void ServerWorker::Starting() {
  Stopped = false;
  Terminated = false;
}

void ServerWorker::AtEnd() {
  Terminated = true;
  Destroy();
}

ServerWorker& __ONCONNECT(ServerWorker& worker, const WorkerHook& hook) {
  if (worker.isSecure() || worker.SSLAccept()) {
    hook(worker);
  } else {
    worker.Stop();
  }
  return worker;
}

}  // namespace quorvel
