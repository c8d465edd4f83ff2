// How qvServer makes, reuses, starts and stops its workers.

#include <utility>

#include "quorvel/host/error.hpp"
#include "quorvel/server/server.hpp"

namespace quorvel {
namespace {

constexpr Hundredths pauseBeforeSecondStart = 10;
constexpr Milliseconds patienceWithRefused = 2000;

// Takes a refused connection out of service when its hook is done, before the connection is closed, which
// may wait for the client.
class OutOfServiceAtEnd {
 public:
  explicit OutOfServiceAtEnd(ServerWorker& worker) : worker_(worker) {}
  OutOfServiceAtEnd(const OutOfServiceAtEnd&) = delete;
  OutOfServiceAtEnd& operator=(const OutOfServiceAtEnd&) = delete;
  ~OutOfServiceAtEnd() { worker_.SetParent(nullptr); }

 private:
  ServerWorker& worker_;
};

// The connection gives up its place as its answer goes out: what is left is to see that the client gets it.
void SendRefusal(ServerWorker& worker, std::string_view text) {
  worker.RecvTimeout(patienceWithRefused);
  if (worker.SSLContext() && !worker.SSLAccept()) return;
  if (worker.AwaitInput(patienceWithRefused)) worker.Recv();
  if (worker.Handle() < 0) return;
  worker.SetParent(nullptr);
  if (worker.Send(text) >= 0) worker.CloseOrderly(patienceWithRefused);
}

}  // namespace

qvServer::Workers qvServer::ThreadPool() const {
  const std::lock_guard lock(workersMutex_);
  return {pool_.begin(), pool_.end()};
}

qvServer::Workers qvServer::AllWorkers() const {
  const std::lock_guard lock(workersMutex_);
  Workers workers;
  for (const auto& entry : made_) {
    if (auto worker = entry.lock()) workers.push_back(std::move(worker));
  }
  return workers;
}

std::shared_ptr<ServerWorker> qvServer::NewWorker(Incoming& incoming) {
  auto worker = WorkerClass.New(SharedFrom(this), incoming.handle.Release());
  const std::lock_guard lock(workersMutex_);
  if (made_.size() == made_.capacity()) {
    std::erase_if(made_, [](const auto& entry) { return entry.expired(); });
    made_.reserve(2 * made_.size());
  }
  made_.push_back(worker);
  return worker;
}

std::shared_ptr<ServerWorker> qvServer::ReuseWorker(Incoming& incoming) {
  std::unique_lock lock(workersMutex_);
  while (!pool_.empty()) {
    auto worker = std::move(pool_.front());
    pool_.pop_front();
    // A stopped worker can be started again, but is not worth waiting for while its thread is still ending.
    if (!worker->Claim() && worker->active()) continue;
    lock.unlock();
    try {
      worker->Reset(SharedFrom(this), incoming.handle.Release());
    } catch (...) {
      worker->Enter(ServerWorker::Stage::Pooled);
      worker->RequestStop();
      throw;
    }
    return worker;
  }
  return nullptr;
}

// Under one lock, so that whoever sees the freed place also finds the worker in the pool.
void qvServer::AddToPool(std::shared_ptr<ServerWorker> worker) {
  const std::lock_guard lock(workersMutex_);
  Recover([&] { worker->Destroy(); });
  pool_.push_back(std::move(worker));
}

void qvServer::SetGoing(ServerWorker& worker) {
  const bool isWaiting = worker.active();
  worker.isStoppingServer_ = false;  // that was another connection's handler
  worker.Enter(ServerWorker::Stage::Serving);
  if (!isWaiting && onConnect && SSLContext()) {
    StartThread(worker, [hook = onConnect](ServerWorker& self) { __ONCONNECT(self, hook); });
  } else if (!isWaiting) {
    StartThread(worker, onConnect);
  }
  if (stopped_) worker.RequestStop();  // Stop may have given up waiting for this thread
}

void qvServer::Refuse(Incoming& incoming) {
  const auto worker = NewWorker(incoming);
  Introduce(*worker, incoming.peer);
  worker->SetInterval(std::nullopt);
  if (const auto* text = std::get_if<std::string>(&onMaxConnect)) {
    StartThread(*worker, [refusal = *text](ServerWorker& self) { SendRefusal(self, refusal); });
  } else if (const auto& hook = std::get<WorkerHook>(onMaxConnect)) {
    StartThread(*worker, [hook](ServerWorker& self) {
      const OutOfServiceAtEnd leave{self};
      hook(self);
    });
  } else {
    worker->Destroy();
  }
}

// Runs `hook`, or else the worker's Execute. The connection is dropped if the system has no thread for it.
void qvServer::StartThread(ServerWorker& worker, const WorkerHook& hook) {
  const auto start = [&] { return hook ? worker.Start([&worker, hook] { hook(worker); }) : worker.Start(); };
  if (worker.Handle() >= 0) {
    if (start()) return;
    Await(pauseBeforeSecondStart, [&] { return isEnding(); });
    if (start()) return;
  }
  worker.Destroy();
}

// An error between accepting and starting leaves a worker that has a place, but no thread to give it up.
void qvServer::DropUnstartedWorkers() {
  for (const auto& client : ClientList()) {
    const auto worker = std::dynamic_pointer_cast<ServerWorker>(client);
    if (worker && !worker->active()) Recover([&] { worker->Destroy(); });
  }
}

// Two handlers that stop the server at the same time must not wait for each other: at least one of them sees
// the other's mark.
void qvServer::StopWorkers(const Workers& workers, Hundredths wait, std::optional<Milliseconds> due) {
  if (auto* caller = ThreadObject<ServerWorker>()) caller->isStoppingServer_ = true;
  for (const auto& worker : workers) worker->RequestStop();
  for (const auto& worker : workers) {
    if (ThreadObject<ServerWorker>() && worker->isStoppingServer_) continue;
    if (due) {
      worker->AwaitEndBy(*due);
    } else {
      worker->AwaitEnd(wait);
    }
  }
}

}  // namespace quorvel
