// The life cycle of qvServer and its accept loop. server_workers.cpp has its dealings with the workers.

#include "quorvel/server/server.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/foundation/registry.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/host/error.hpp"

#include "host/waiting.hpp"
#include "platform/last_error.hpp"
#include "server/thread_wait.hpp"

namespace quorvel {
namespace {

constexpr Hundredths oneSecond = 100;
constexpr Hundredths destroyWait = 60 * oneSecond;
constexpr Hundredths waitBeforeRefusal = 10;
constexpr int lingerSeconds = 60;
constexpr double secondsBetweenSweeps = 120;

int PortOrDefault(std::optional<int> port, bool secure) {
  constexpr int telnet = 23;
  constexpr int secureTelnet = 992;
  return port.value_or(secure ? secureTelnet : telnet);
}

}  // namespace

qvServer::qvServer(Address address, std::optional<int> port, const std::shared_ptr<qvSSLContext>& context,
                   const std::optional<std::string>& name)
    : qvSocket(std::nullopt, std::nullopt, std::nullopt, context),
      Thread(name.value_or("qvServer:" + std::to_string(PortOrDefault(port, context != nullptr)))),
      bindAddr_(std::move(address)),
      bindPort_(PortOrDefault(port, context != nullptr)) {
  SetThreadID(ThreadID());
  if (Handle() < 0) return;
  LingerTimeout(lingerSeconds);
  RecvBufferSize(QVTCPWINDOWSIZE());
  SendBufferSize(QVTCPWINDOWSIZE());
  Bind(bindAddr_, bindPort_);
}

qvServer::~qvServer() {
  for (const auto& worker : AllWorkers()) worker->RequestStop();
  StopWorkers(ThreadPool(), destroyWait, detail::DueIn(destroyWait));
  qvSession::Unregister(ThreadID());
}

const std::string& qvServer::ServerName() { return ProductIdentifier(); }

int qvServer::SetBacklog(int backlog) {
  const std::lock_guard lock(listenerMutex_);
  backlog_ = backlog;
  if (isListening()) Listen(backlog);
  return backlog;
}

void qvServer::Starting() {
  stopped_ = false;
  qvSession::Register(ThreadID());
  StartListening();
}

// A failure leaves the socket closed, and its reason in ErrorCode.
bool qvServer::StartListening() {
  const std::lock_guard lock(listenerMutex_);
  if (stopped_) return false;
  Terminated = false;
  if ((Handle() >= 0 || Reopen()) && (LocalAddr() || Bind(bindAddr_, bindPort_)) && Listen(backlog_)) {
    options_ = {RecvTimeout(), SendTimeout(), TCPNoDelay()};
    return true;
  }
  const ErrorNumber reason = ErrorCode;
  Close();
  ErrorCode = reason;
  return false;
}

bool qvServer::Reopen() {
  if (!Open()) return false;
  RecvTimeout(options_.recvTimeout);
  SendTimeout(options_.sendTimeout);
  TCPNoDelay(options_.noDelay);
  return true;
}

void qvServer::Execute() {
  const ErrorBlockScope recovery(BreakWithError);
  auto failure = Recover([&] { AcceptConnections(); });
  while (failure && !isEnding()) {
    Close();
    DropUnstartedWorkers();
    Await(SleepTime, [&] { return stopped_.load(); });
    failure = Recover([&] {
      if (StartListening()) AcceptConnections();
    });
  }
}

void qvServer::AcceptConnections() {
  while (!isEnding()) {
    if (!RefusesExcess() && !HasPlace()) {
      Await(SleepTime, [&] { return isEnding() || HasPlace(); });
      continue;
    }
    // Counted before the accept: a refused connection and one that it waited for may both have left by the
    // time Accept returns, and a count taken then would wait for a departure that has already come.
    const std::size_t inService = ActiveConnections();
    const auto worker = Accept();
    if (worker) {
      ++ConnectCount;
      SetGoing(*worker);
    }
    SweepSessionsIfDue();
    // A connection that ends frees what was lacking: a place, or a descriptor.
    if (!worker) {
      Await(SleepTime, [&] { return isEnding() || (ActiveConnections() < inService && HasPlace()); });
    }
  }
}

std::shared_ptr<ServerWorker> qvServer::Accept() {
  auto incoming = AcceptIncoming();
  if (!incoming) {
    if (!isEnding() && platform::LastError() != WSAEWOULDBLOCK) __DISPERROR(this);
    return nullptr;
  }
  while (!HasPlace() && !isEnding()) {
    Await(waitBeforeRefusal, [&] { return isEnding() || HasPlace(); });
    if (RefusesExcess() && !HasPlace() && !isEnding()) {
      Refuse(*incoming);
      return nullptr;
    }
  }
  if (isEnding()) return nullptr;

  // The thread of a pooled worker is inside Execute, and could not run onConnect.
  auto worker = onConnect ? nullptr : ReuseWorker(*incoming);
  if (!worker) worker = NewWorker(*incoming);
  Introduce(*worker, incoming->peer);
  worker->atEnd = atEnd;
  return worker;
}

// An error of the hook waits for the end of the sweep: one that was cut short would be due again, and fail
// again, with every connection.
void qvServer::SweepSessionsIfDue() {
  if (std::abs(Seconds() - qvSession::LastSweep(ThreadID())) <= secondsBetweenSweeps) return;
  std::optional<Value> failure;
  const qvSession::CloseHook guarded = [&](qvSession& session) {
    if (auto error = Recover([&] { onSessionClose(session); })) failure = std::move(error);
  };
  qvSession::SweepSessions(SessionTimeout, onSessionClose ? guarded : nullptr, ThreadID());
  if (failure) Break(*failure);
}

void qvServer::Await(Hundredths limit, const std::function<bool()>& condition) {
  std::unique_lock lock(signalMutex_);
  detail::Await(signalled_, lock, std::max<Hundredths>(limit, 1), condition);
}

void qvServer::Signal() {
  const std::lock_guard lock(signalMutex_);
  signalled_.notify_one();
}

void qvServer::ClientLeft() { Signal(); }

bool qvServer::Close(bool clientsAlso) {
  const auto alive = SharedFrom(this);  // a callback may let go of the server
  const std::lock_guard lock(listenerMutex_);
  const bool closed = qvSocket::Close(clientsAlso);
  Signal();
  return closed;
}

void qvServer::AtEnd() {
  Terminated = true;
  if (Handle() >= 0) Close();
}

bool qvServer::Stop() {
  std::unique_lock lock(listenerMutex_);
  const int linger = Handle() >= 0 ? LingerTimeout() : -1;
  lock.unlock();
  return Stop(std::max(linger, 1) * oneSecond);
}

bool qvServer::Stop(Hundredths wait) {
  const auto alive = SharedFrom(this);  // a callback may let go of the server, and its thread ends
  const bool isAtRest = Handle() < 0 && !active();
  stopped_ = true;
  Terminated = true;
  if (isAtRest) return true;
  Close();

  // Once the server's thread has ended, no further worker comes into service.
  const bool ended = ThreadObject() == this || Synchronize(wait);
  Workers inService;
  for (const auto& client : ClientList()) {
    if (auto worker = std::dynamic_pointer_cast<ServerWorker>(client)) {
      inService.push_back(std::move(worker));
    } else {
      client->Stop();
    }
  }
  StopWorkers(inService, wait);
  return ended;
}

// One minute in all, for the server's thread and then for all of its workers.
bool qvServer::Destroy(bool /*clientsAlso*/) {
  const auto alive = SharedFrom(this);  // a callback may let go of the server, and its thread ends
  const Milliseconds due = detail::DueIn(destroyWait);
  stopped_ = true;
  Terminated = true;
  Close();
  // Once the server's thread has ended, no further worker comes into service.
  if (ThreadObject() != this) detail::AwaitEndBy(*this, due);
  StopWorkers(AllWorkers(), destroyWait, due);
  if (auto* caller = ThreadObject<ServerWorker>(); caller && caller->Parent().get() == this) {
    caller->SetParent(nullptr);
  }
  {
    const std::lock_guard lock(workersMutex_);
    pool_.clear();
  }
  return qvSocket::Destroy(true);
}

}  // namespace quorvel
