/*
 * Serves one connection on a worker thread: a run completes the TLS handshake if that is still
 * due, receives once and sends the same data back. Failed transfers and timeouts mark the thread
 * to end.
 */
#include "quorvel/server/socket_thread.hpp"

#include <utility>

#include "quorvel/foundation/error_codes.hpp"

namespace quorvel {

qvSocketThread::qvSocketThread(const std::shared_ptr<qvSocket>& parent, SocketHandle handle, ssl_st* session,
                               std::string name)
    : ServerWorker(parent, handle, session, std::move(name)) {
  SetInterval(0);
}

std::optional<std::string_view> qvSocketThread::Recv(std::span<char> buffer, int flags, Milliseconds wait) {
  const auto data = qvSocket::Recv(buffer, flags, wait);
  // Empty data ends the thread only together with a timeout; no data at all means failure and does
  // so regardless.
  if (!data || (data->empty() && ErrorCode == WSAETIMEDOUT)) EndAfterThisRun();
  return data;
}

std::int64_t qvSocketThread::Send(std::string_view data, int flags) {
  const std::int64_t sent = qvSocket::Send(data, flags);
  if (sent < 0) EndAfterThisRun();
  return sent;
}

void qvSocketThread::Execute() {
  if (SSLContext() && !isSecure() && !SSLAccept()) {
    Stop();
    return;
  }
  const auto data = Recv();
  if (data && !data->empty()) Send(*data);
}

void qvSocketThread::Interrupt() {
  // Marked first, so that a transfer cut short by the shutdown finds the thread already ending.
  EndAfterThisRun();
  ShutDown(SocketDirection::Both);
  Close(true);
}

void qvSocketThread::EndAfterThisRun() {
  Terminated = true;
  SetInterval(std::nullopt);
}

}  // namespace quorvel
