// Setting up the data connection of a transfer, and waiting on it.

#include <algorithm>
#include <limits>
#include <utility>

#include "quorvel/ftp/ftp_client.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/net/socket.hpp"
#include "quorvel/platform/socket_errors.hpp"

#include "ftp/reply_reader.hpp"
#include "ftp/reply_texts.hpp"

namespace quorvel {
namespace {

// How often a wait for the server looks at `Abort`, which nothing signals, and at the control connection.
constexpr Milliseconds lookInterval = 100;

std::string PortCommand(std::string_view host, int port) {
  constexpr int octetValues = 256;
  return text::Concat("PORT ", text::Replace(host, ".", ","), ",", std::to_string(port / octetValues), ",",
                      std::to_string(port % octetValues));
}

}  // namespace

qvFTPClient& qvFTPClient::SetDataPort(AddressNumber host, int port) {
  return SetDataPort(qvSocket::InetNtoA(host), port);
}

qvFTPClient& qvFTPClient::SetDataPort(std::optional<std::string_view> host, int port) {
  passive_.reset();
  DataHost = host;
  DataPort = host ? std::optional(port) : std::nullopt;
  return *this;
}

// Undoes what a passive transfer recorded, except where the application has assigned something else since.
void qvFTPClient::RestoreDataAddress() {
  const auto record = std::exchange(passive_, std::nullopt);
  if (!record) return;
  if (DataHost == record->announced.host) DataHost = record->replaced.host;
  if (DataPort == record->announced.port) DataPort = record->replaced.port;
}

std::shared_ptr<qvSocket> qvFTPClient::NewDataSocket() const {
  auto socket = NewSocket();
  socket->RecvBufferSize(RecvBufferSize);
  socket->SendBufferSize(SendBufferSize);
  return socket;
}

bool qvFTPClient::OpenDataPort() {
  if (oData || oTransfer) return true;
  BytesTransferred = 0;
  elapsedTime_ = 0;
  if (!context_) SecureDataChannel = false;
  if (SecureDataChannel && !SetProtection()) return false;
  RestoreDataAddress();
  return PassiveMode ? OpenPassivePort() : OpenActivePort();
}

bool qvFTPClient::OpenPassivePort() {
  if (!Ask("PASV", FTPEvent::Passive, "227")) return false;
  const auto address = detail::ParsePassiveAddress(response_);
  if (!address) {
    SetError(FTPEvent::ConnectFailed, "The reply holds no address.");
    return false;
  }
  passive_ = PassiveRecord{{address->host, address->port}, {DataHost, DataPort}};
  DataHost = address->host;
  DataPort = address->port;
  oTransfer = NewDataSocket();
  return true;
}

bool qvFTPClient::OpenActivePort() {
  if (!oControl) return false;
  const auto listener = NewDataSocket();
  // A server may connect as soon as it has the address, before it replies.
  if (!listener->Bind(oControl->LocalAddr(), DataPort.value_or(0)) || !listener->Listen()) {
    SetError(FTPEvent::AcceptFailed, {}, listener.get());
    return false;
  }
  const std::string host = DataHost.value_or(qvSocket::InetNtoA(listener->LocalAddr()));
  if (!Ask(PortCommand(host, listener->LocalPort().value_or(0)), FTPEvent::Port, "200")) return false;
  oData = listener;
  return true;
}

bool qvFTPClient::ConnectDataPort() {
  const auto connection = oTransfer;
  if (!connection) return true;
  // The address in the reply could lead us to any machine that we can reach and the server cannot.
  const std::string host = qvSocket::InetNtoA(oControl ? oControl->RemoteAddr() : std::nullopt);
  const int port = DataPort.value_or(0);
  CallBack(FTPEvent::Connect, text::Concat("Connecting data channel to: ", host, ":", std::to_string(port)));
  if (connection->Connect(host, port)) return true;
  SetError(FTPEvent::ConnectFailed, {}, connection.get()).CloseDataPort();
  return false;
}

bool qvFTPClient::GetTransferSocket(int failure) {
  Abort = false;
  BytesTransferred = 0;
  elapsedTime_ = 0;
  const bool isActive = oData != nullptr;
  const bool isReady =
      (!isActive || AcceptDataConnection(failure)) && (!SecureDataChannel || SecureDataConnection(isActive));
  if (!isReady) CloseDataPort();
  startTime_ = Seconds();
  // The callback may have closed the client.
  return oTransfer != nullptr;
}

bool qvFTPClient::AcceptDataConnection(int failure) {
  const auto listener = oData;
  const auto server = oControl ? oControl->RemoteAddr() : std::nullopt;
  CallBack(FTPEvent::Accept, "Waiting for connection on data port.");
  const Milliseconds deadline = Deadline();
  while (AwaitData(*listener, deadline)) {
    const auto connection = listener->Accept();
    if (!connection) break;
    if (connection->RemoteAddr() != server) {
      connection->Destroy();
      continue;
    }
    CloseDataPort();
    oTransfer = connection;
    CallBack(FTPEvent::Accept, "Data connection accepted.");
    return true;
  }
  if (Abort) {
    SetError(failure, "Aborted.");
  } else {
    SetError(FTPEvent::AcceptFailed, {}, listener.get());
  }
  return false;
}

bool qvFTPClient::SecureDataConnection(bool accepted) {
  CallBack(FTPEvent::Auth, "SSLConnect");
  const auto connection = oTransfer;
  if (!connection) return false;
  const bool ownContext = accepted && dataContext_;
  // Servers take the resumed session as proof that both connections have the same client.
  const bool secured =
      ownContext && dataContext_->isServer()
          ? connection->SSLAccept(dataContext_)
          : connection->SSLConnect(ownContext ? dataContext_ : context_, host_, oControl.get());
  if (!secured) SetError(FTPEvent::ConnectFailed, {}, connection.get());
  return secured;
}

qvFTPClient& qvFTPClient::CloseDataPort() {
  const std::lock_guard lock(mutex_);
  if (const auto listener = std::exchange(oData, nullptr)) listener->Destroy();
  if (const auto connection = std::exchange(oTransfer, nullptr)) connection->Destroy();
  return *this;
}

// The `TickCount` at which a wait that begins now times out.
Milliseconds qvFTPClient::Deadline() const {
  constexpr Milliseconds never = std::numeric_limits<Milliseconds>::max();
  const Milliseconds now = TickCount();
  return recvTimeout_ > 0 ? now + std::min(recvTimeout_, never - now) : never;
}

// Waits for data or a connection. False for `Abort`, and otherwise with the reason in the socket.
bool qvFTPClient::AwaitData(qvSocket& socket, Milliseconds deadline) {
  while (!Abort) {
    const Milliseconds left = deadline - TickCount();
    if (left < 0) {
      socket.ErrorCode = WSAETIMEDOUT;
      return false;
    }
    if (socket.AwaitInput(std::clamp<Milliseconds>(left, 1, lookInterval))) return true;
    if (socket.ErrorCode != WSAETIMEDOUT) return false;
    if (ServerGaveUp()) {
      socket.ErrorCode = WSAECONNABORTED;
      return false;
    }
  }
  return false;
}

// True if the control connection has ended, or the next reply on it is a refusal. The reply stays unread.
bool qvFTPClient::ServerGaveUp() {
  if (!oControl) return true;
  if (!replies_->Peek() && oControl->AwaitInput(1) && !ReceiveMore(*oControl)) return true;
  const std::string_view reply = replies_->Peek().value_or("");
  return reply.starts_with('4') || reply.starts_with('5');
}

}  // namespace quorvel
