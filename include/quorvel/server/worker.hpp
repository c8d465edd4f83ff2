#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "quorvel/host/thread.hpp"
#include "quorvel/net/socket.hpp"

namespace quorvel {

class qvServer;

/// One accepted connection and the thread that serves it: what a `qvServer` hands its connections to.
/// Applications usually derive from `qvSocketThread` or `qvHTTPThread`, and inherit the constructor.
class ServerWorker : public qvSocket, public Thread {
 public:
  using Thread::ThreadID;

  /// Has the thread end, and waits for that up to `wait`, without limit for 0. True if it has ended, and on
  /// the thread itself. From any thread.
  virtual bool Stop(Hundredths wait);
  bool Stop() override { return Stop(0); }

 protected:
  ServerWorker(const std::shared_ptr<qvSocket>& parent, SocketHandle handle, ssl_st* session,
               std::string name);

  /// Makes the thread end soon, without waiting for it. Runs on any thread, after `Stopped` and `Terminated`
  /// were set. A server that stops calls this, and not `Stop`.
  virtual void Interrupt() = 0;

  /// For a worker that serves one connection after another: destroys the socket, joins the pool of `server`
  /// and lets go of that, and waits. True with the next connection in place; false once it is `Stopped`.
  bool AwaitNextConnection(std::shared_ptr<qvServer> server);

  void Starting() override;
  /// Destroys the socket.
  void AtEnd() override;

  /// Set by `Stop`, cleared by `Start`.
  std::atomic<bool> Stopped = true;

 private:
  friend class qvServer;

  enum class Stage { Serving, Pooled, Claimed };

  void RequestStop();
  bool AwaitEnd(Hundredths wait);
  /// The same until the host clock reads `due`.
  bool AwaitEndBy(Milliseconds due);
  bool Claim();
  void Enter(Stage stage);

  std::mutex stageMutex_;
  std::condition_variable stageChanged_;
  Stage stage_ = Stage::Serving;
  std::atomic<bool> isStoppingServer_ = false;
};

/// Runs on the thread of the worker that it gets.
using WorkerHook = std::function<void(ServerWorker&)>;

/// Makes the server's TLS handshake unless the worker has a session already, and then runs `hook`. If the
/// handshake fails, it stops the worker instead.
ServerWorker& __ONCONNECT(ServerWorker& worker, const WorkerHook& hook);

}  // namespace quorvel
