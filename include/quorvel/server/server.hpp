#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvel/server/session.hpp"
#include "quorvel/server/socket_thread.hpp"

namespace quorvel {

/// A listening socket with a thread that hands each connection to a worker, which has a thread of its own.
///
/// When `Start` returns, clients can connect, or else `ErrorCode` tells why not and the thread ends. Accepted
/// connections have the options of the server's socket. After a runtime error on its own thread the server
/// listens anew, with the same time-outs. Set the members that are not atomic before `Start`; the functions
/// may be called from any thread, a hook's included.
class qvServer : public qvSocket, public Thread {
 public:
  using Thread::ThreadID;
  using Workers = std::vector<std::shared_ptr<ServerWorker>>;

  /// Binds `address` (by default every interface) and `port` (by default 23, with a `context` 992; 0 for a
  /// free one, see `LocalPort`). `ErrorCode` tells whether that worked.
  explicit qvServer(Address address = {}, std::optional<int> port = {},
                    const std::shared_ptr<qvSSLContext>& context = nullptr,
                    const std::optional<std::string>& name = {});
  /// Ends the workers that are left.
  ~qvServer() override;

  /// The product identifier.
  static const std::string& ServerName();

  /// Closes the listening socket and stops the workers in service; those in the pool stay for another
  /// `Start`. Waits up to `wait` for each thread but the caller's, without limit for 0. False if the server's
  /// own has not ended by then. A server that neither runs nor has a socket does nothing.
  virtual bool Stop(Hundredths wait);
  /// Waits for the socket's `LingerTimeout`, which starts as a minute, but at least for a second.
  bool Stop() override;
  /// Stops the server and all of its workers, waits up to a minute in all for them, and destroys the socket
  /// with the clients that are left. A handler that calls it can still answer its request.
  bool Destroy(bool clientsAlso = true) override;
  bool Close(bool clientsAlso = false) override;

  /// How many connections may wait to be accepted; 5 at first. Applies at once. Returns its argument.
  int SetBacklog(int backlog);
  /// The connections in service: the entries of `ClientList`.
  std::size_t ActiveConnections() const { return ClientCount(); }
  /// A snapshot of the workers that wait for a connection, in the order in which they get one.
  Workers ThreadPool() const;

  /// Makes the workers: `server->WorkerClass = ClassOf<MyWorker>();`
  AnyClass<ServerWorker, const std::shared_ptr<qvSocket>&, SocketHandle> WorkerClass = QVSOCKETTHREAD();
  /// Serves each connection in place of the worker's `Execute`, after the TLS handshake if there is one.
  WorkerHook onConnect;

  /// The limit on `ActiveConnections`. Further clients wait in the backlog, unless there is `onMaxConnect`.
  std::atomic<std::size_t> MaxConnections = 64;
  /// For a client that finds no place within a tenth of a second: a text, which it gets when it has sent
  /// something or stayed silent for two seconds, or a hook, which must make any TLS handshake itself.
  std::variant<std::monostate, std::string, WorkerHook> onMaxConnect;
  /// The connections that were handed to workers, without those beyond the limit.
  std::atomic<std::int64_t> ConnectCount = 0;
  /// The pause after an accept that gave no worker, and before listening anew.
  std::atomic<Hundredths> SleepTime = 30;

  /// The idle minutes after which this server's sessions are swept. It looks for them when a connection
  /// comes, at most every two minutes.
  std::atomic<double> SessionTimeout = 150;
  /// Sees each session that is swept, or closed by a worker.
  qvSession::CloseHook onSessionClose;

 protected:
  void Starting() override;
  void Execute() override;
  void AtEnd() override;
  void ClientLeft() override;

  /// Waits for a connection and a place. Returns the worker that has it and is yet to be set going; null if
  /// accepting failed, the connection went to `onMaxConnect`, or the server was stopped.
  std::shared_ptr<ServerWorker> Accept();

 private:
  friend class ServerWorker;

  // What accepted connections inherit, and a new listening socket must have again.
  struct ConnectionOptions {
    Milliseconds recvTimeout = 0;
    Milliseconds sendTimeout = 0;
    bool noDelay = false;
  };

  bool StartListening();
  bool Reopen();
  void AcceptConnections();
  void SweepSessionsIfDue();

  bool isEnding() const { return stopped_ || Terminated; }
  bool HasPlace() const { return ActiveConnections() < MaxConnections; }
  bool RefusesExcess() const { return !std::holds_alternative<std::monostate>(onMaxConnect); }
  void Await(Hundredths limit, const std::function<bool()>& condition);
  void Signal();

  std::shared_ptr<ServerWorker> NewWorker(Incoming& incoming);
  std::shared_ptr<ServerWorker> ReuseWorker(Incoming& incoming);
  void AddToPool(std::shared_ptr<ServerWorker> worker);
  void SetGoing(ServerWorker& worker);
  void Refuse(Incoming& incoming);
  void StartThread(ServerWorker& worker, const WorkerHook& hook);
  void DropUnstartedWorkers();
  Workers AllWorkers() const;
  /// Waits up to `wait` for each worker, without limit for 0; or, with `due`, for all of them until the host
  /// clock reads that.
  static void StopWorkers(const Workers& workers, Hundredths wait, std::optional<Milliseconds> due = {});

  const Address bindAddr_;
  const int bindPort_;
  std::atomic<bool> stopped_ = false;

  std::recursive_mutex listenerMutex_;  // keeps the socket from closing under a call on it
  int backlog_ = 5;
  ConnectionOptions options_;

  mutable std::recursive_mutex workersMutex_;
  std::deque<std::shared_ptr<ServerWorker>> pool_;
  std::vector<std::weak_ptr<ServerWorker>> made_;

  std::mutex signalMutex_;
  std::condition_variable signalled_;
};

inline Class<qvServer> QVSERVER() { return ClassOf<qvServer>(); }

}  // namespace quorvel
