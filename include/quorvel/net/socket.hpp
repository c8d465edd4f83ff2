#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/foundation/callback.hpp"
#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/foundation/timing.hpp"
#include "quorvel/host/class.hpp"
#include "quorvel/host/clock.hpp"
#include "quorvel/host/file.hpp"
#include "quorvel/host/value.hpp"
#include "quorvel/net/address.hpp"
#include "quorvel/net/socket_constants.hpp"
#include "quorvel/net/ssl_context.hpp"

struct ssl_st;

namespace quorvel {

namespace detail {
class Connection;
class InputProbe;
struct Transfer;
}  // namespace detail

/// A socket's descriptor; -1 is none.
using SocketHandle = int;

/// A stream or datagram socket, with or without TLS.
///
/// An operation that fails says so in its result and leaves the reason in `ErrorCode`; the failure also goes
/// to `onError` or, with `DisplayErrors`, to the error log. Using a socket that has no handle fails with
/// `WSAENOTSOCK` and destroys it.
///
/// One thread may send while another receives. Any thread may use the const methods, the atomic members and
/// the client lists, and may end a blocked call with `Close`, `Destroy`, `Stop` or `ShutDown`. No socket's
/// lock is held while a callback or `onError` runs, and either may let go of the socket: the call that ran it
/// keeps the socket alive until it returns.
class qvSocket : public virtual Object {
 public:
  using Codec = std::function<std::string(std::string_view data)>;
  /// The class of the sockets that `Accept` makes.
  using ChildClass = AnyClass<qvSocket, const std::shared_ptr<qvSocket>&, SocketHandle>;

  static constexpr std::size_t defaultRecvSize = 1460;
  static constexpr std::size_t noLimit = std::numeric_limits<std::size_t>::max();

  /// Each does what the `Reset` of the same arguments does.
  explicit qvSocket(std::optional<int> family = {}, std::optional<int> type = {},
                    std::optional<int> protocol = {}, std::shared_ptr<qvSSLContext> context = nullptr);
  explicit qvSocket(const std::shared_ptr<qvSocket>& parent, SocketHandle handle = -1,
                    ssl_st* session = nullptr);
  /// Releases the connection, without an event.
  ~qvSocket() override;
  qvSocket(const qvSocket&) = delete;
  qvSocket& operator=(const qvSocket&) = delete;

  // Life cycle

  /// Closes the socket, clears its counters, clients, codec and `Cargo`, and opens it anew.
  qvSocket& Reset(std::optional<int> family = {}, std::optional<int> type = {},
                  std::optional<int> protocol = {}, std::shared_ptr<qvSSLContext> context = nullptr);
  /// The same as a client of `parent`, whose kind, TLS context, codec, `onError` and minimum rates it takes.
  /// It owns `handle`, a connection that `parent` accepted, and `session`, a TLS session established on that;
  /// without a handle it opens one. An accepted connection has the options of the socket that listened.
  virtual qvSocket& Reset(const std::shared_ptr<qvSocket>& parent, SocketHandle handle = -1,
                          ssl_st* session = nullptr);
  /// Gets a handle if there is none. What is left out stays as it was: at first, an IPv4 stream.
  bool Open(std::optional<int> family = {}, std::optional<int> type = {}, std::optional<int> protocol = {});
  /// Sets `Terminated`, ends the TLS session and shuts the connection down in a `SocketDirection`. A plain
  /// call in the other direction goes on; any other that is blocked ends. TLS is not followed by clear text.
  bool ShutDown(int how = SocketDirection::Receive, bool clientsAlso = false);
  /// Shuts down both directions and closes the socket with its clients.
  virtual bool Stop();
  /// Gives up the handle and the addresses, and sets `Terminated`; `ErrorCode` becomes 0. What was sent is
  /// still delivered. A plain call that is blocked on another thread fails with `WSAEINTR`.
  virtual bool Close(bool clientsAlso = false);
  /// Closes without cutting off what was sent, as `Close` does when input is unread: ends the TLS session and
  /// the sending direction, discards input until the peer closes or `wait` is over, and then runs `Close`.
  /// True if the peer closed in time and without a reset. A failure is only stored in `ErrorCode`.
  bool CloseOrderly(Milliseconds wait);
  /// Makes a blocked receive or handshake, and every later one that would block, end as if the peer had
  /// closed. Sending stays possible, also over TLS. For any thread; does nothing without a handle.
  void StopReceiving();
  /// Closes the socket, lets go of its clients, and takes it out of the registry and of its parent's list.
  virtual bool Destroy(bool clientsAlso = false);

  // Parent and clients. A socket is in the list of exactly its parent, which keeps it alive.

  /// Null if there is none, or if it has gone.
  std::shared_ptr<qvSocket> Parent() const;
  /// A snapshot, oldest first.
  std::vector<std::shared_ptr<qvSocket>> ClientList() const;
  std::size_t ClientCount() const;
  /// Null leaves the parent. The socket itself and its descendants are refused as a parent.
  qvSocket& SetParent(const std::shared_ptr<qvSocket>& parent);
  /// The first is `client->SetParent` with this socket; the second does nothing to another socket's client.
  qvSocket& AddClient(const std::shared_ptr<qvSocket>& client);
  qvSocket& DelClient(const std::shared_ptr<qvSocket>& client);

  // Connections

  /// No address binds every interface, port 0 a free port. An unknown name fails with `WSAHOST_NOT_FOUND`.
  bool Bind(const Address& address = {}, int port = 0);
  /// Connects, within `SendTimeout` if there is one, and with an `SSLContext` makes the client's handshake.
  /// When only that fails, the socket stays `Connected` but refuses to transfer, with `WSAENOTCONN`.
  /// A non-blocking socket fails with `WSAEWOULDBLOCK`; with a context it then owes an `SSLConnect`.
  bool Connect(const Address& address, int port);
  /// Fails with `WSAEINVAL` unless the socket is bound.
  bool Listen(int backlog = 5);
  /// Waits for a connection, whatever `RecvTimeout` is (see `AwaitInput`), and makes it a client of this
  /// socket. With an `SSLContext` and `secure` it also makes the server's handshake. Null if anything fails.
  std::shared_ptr<qvSocket> Accept(ChildClass type = ClassOf<qvSocket>(), bool secure = true);
  /// Each asks the system for an address, or takes it from a 16-byte socket address. Fails quietly.
  bool GetLocalAddr(std::optional<std::string_view> socketAddress = {});
  bool GetRemoteAddr(std::optional<std::string_view> socketAddress = {});

  // TLS. A handshake takes no longer than `RecvTimeout`, give or take one wait.

  /// The client's handshake on a connected socket; without a context, with `VerifyingClientContext()`.
  /// `serverName`, by default the address that `Connect` was given, is sent as SNI if it is a host name, and
  /// must match the certificate if the context verifies its peer. With `resumeFrom`, that socket's session
  /// is offered for resumption, as often as wanted, and its server name is the default.
  bool SSLConnect(std::shared_ptr<qvSSLContext> context = nullptr, std::string_view serverName = {},
                  const qvSocket* resumeFrom = nullptr);
  /// The server's handshake, by default with `SSLContext`; false if there is no context. A non-blocking
  /// socket does not wait for the client.
  bool SSLAccept(std::shared_ptr<qvSSLContext> context = nullptr);
  /// Sends the close notification, without waiting for the peer's. The connection goes on in the clear.
  qvSocket& SSLShutdown();
  /// The context for later handshakes; raises error 752 while there is a session. Null ends the session.
  qvSocket& SetSSLContext(std::shared_ptr<qvSSLContext> context);
  std::shared_ptr<qvSSLContext> SSLContext() const;
  /// The OpenSSL connection of the session, valid while that lasts; null if there is none.
  ssl_st* SSLHandle() const;
  bool isSecure() const { return SSLHandle() != nullptr; }
  /// 0 and "" without a session.
  int GetSSLState() const;
  std::string GetSSLStateString() const;

  // Transfer. A class that overrides `Recv` or `Send` keeps the other forms with a using-declaration.

  /// Receives what is there, at most the size of `buffer`, waiting for the first byte. The result views
  /// `buffer`, or decoded text that lasts until the next call. It is "" if a non-blocking socket has nothing
  /// yet, or if TLS timed out (`WSAETIMEDOUT`); nothing after a failure and at the end (see `isEndOfStream`).
  /// With `wait`, data may gather for so long, provided that more keeps arriving.
  virtual std::optional<std::string_view> Recv(std::span<char> buffer, int flags = 0, Milliseconds wait = 0);
  std::optional<std::string> Recv(std::size_t count = defaultRecvSize, int flags = 0, Milliseconds wait = 0);
  /// Reads up to and including `terminator`, but no more than `maxLength` bytes, and nothing beyond. Returns
  /// nothing if the connection ends first, and the partial line after a TLS time-out. A socket that does not
  /// block waits for the line too, and times out after `RecvTimeout` without data as one that blocks does.
  std::optional<std::string> RecvLine(std::string_view terminator = "\r\n", std::size_t maxLength = noLimit);
  /// True if the last receive gave nothing because the peer had closed the connection, not for a reset, a
  /// time-out or a `Close`. `ErrorCode` was then `SSLStatus::Closed` after a TLS notification, else 0.
  bool isEndOfStream() const { return endOfStream_; }
  /// Waits up to `wait`, without limit for 0, for input, a connection to accept or the end of the connection.
  /// False, with `WSAETIMEDOUT` in `ErrorCode`, if the time ran out. Reports no error.
  bool AwaitInput(Milliseconds wait);

  /// Returns the bytes sent, or -1. Only a plain non-blocking socket without codec may send less than all.
  /// A TLS socket that is `Terminated` sends nothing.
  virtual std::int64_t Send(std::string_view data, int flags = 0);
  /// Sends what the protocol that the socket serves has ready, such as an HTTP worker's response. A bare
  /// socket has nothing: it sends an empty text.
  virtual std::int64_t Send();
  /// Sends a datagram. No address means broadcast, or with port 0 the peer of a connected socket. A stream
  /// socket ignores the destination.
  std::int64_t Send(std::string_view data, int flags, const Address& address, int port);
  /// Answers the peer with an error of the protocol that the socket serves. False if it has no such answer,
  /// as a bare socket has not.
  virtual bool SendError(const Value& error, int status = 500);

  /// Receives `count` bytes, or for 0 all until the peer closes, into a new file or at a handle's position.
  /// Returns the bytes written, which are fewer if the connection ended, timed out (`RecvTimeout` holds
  /// without blocking too) or fell below `MinRecvRate`, or -1 if the file cannot be created or written. A
  /// `bufferSize` of 0 picks one.
  std::int64_t RecvFile(std::string_view fileName, std::int64_t count = 0, std::int64_t bufferSize = 0);
  std::int64_t RecvFile(FileHandle file, std::int64_t count = 0, std::int64_t bufferSize = 0);
  /// Sends at most `count` bytes, or for 0 the rest, of a file or from a handle's position, in pieces of
  /// `bufferSize` or `SendBufferSize`. Returns their number, or -1 unless they all went out: then `ErrorCode`
  /// is the socket's, `TransferError::SendTooSlow`, or `TransferError::FileEnded` if the file became shorter
  /// meanwhile. A file that cannot be opened or read leaves it as it was.
  std::int64_t SendFile(std::string_view fileName, std::int64_t count = 0, std::int64_t bufferSize = 0);
  std::int64_t SendFile(FileHandle file, std::int64_t count = 0, std::int64_t bufferSize = 0);

  // Events

  /// Where `SocketEvent`s go. `Reset` keeps it, and clients do not inherit it.
  qvSocket& SetCallBack(CallbackTarget target);
  /// Reports an event; NIL stands for the socket itself.
  qvSocket& CallBack(int event, const Value& value = {});

  // Options. A setter returns its argument; a getter that fails gives false or 0.

  bool OOBInLine();
  bool OOBInLine(bool on);
  bool Broadcast();
  bool Broadcast(bool on);
  bool Debug();
  bool Debug(bool on);
  bool Route();
  bool Route(bool on);
  /// Not needed to bind a port that old connections still occupy.
  bool ReuseAddr();
  bool ReuseAddr(bool on);
  bool TCPNoDelay();
  bool TCPNoDelay(bool on);
  bool KeepAlive();
  bool KeepAlive(bool on);
  /// In bytes. From 32 KiB on, the system still fits the buffers of a stream to its connection, and the
  /// send size bounds only what waits unsent.
  std::int64_t RecvBufferSize();
  std::int64_t RecvBufferSize(std::int64_t size);
  std::int64_t SendBufferSize();
  std::int64_t SendBufferSize(std::int64_t size);
  /// 0 for none.
  Milliseconds RecvTimeout();
  Milliseconds RecvTimeout(Milliseconds timeout);
  Milliseconds SendTimeout();
  Milliseconds SendTimeout(Milliseconds timeout);
  /// In seconds; -1 for off. With 0, `Close` resets the connection. It never makes `Close` wait.
  int LingerTimeout();
  int LingerTimeout(int seconds);
  std::int64_t MaxMessageSize();
  /// True when no out-of-band data waits to be read.
  bool CatMark();
  /// The bytes that wait to be received; over TLS, an estimate.
  std::int64_t GetReadCount();
  /// Returns the new `BlockingMode`.
  bool SetBlockingMode(bool blocking = true);

  // State

  SocketHandle Handle() const { return handle_; }
  int AddrFamily() const { return family_; }
  int SockType() const { return type_; }
  int Protocol() const { return protocol_; }
  /// Each is nothing until it is known, and after `Close`.
  std::optional<AddressNumber> LocalAddr() const;
  void LocalAddr(std::optional<AddressNumber> address);
  std::optional<int> LocalPort() const;
  void LocalPort(std::optional<int> port);
  std::optional<AddressNumber> RemoteAddr() const;
  std::optional<int> RemotePort() const;
  /// Asks the resolver each time.
  std::optional<std::string> RemoteName() const;
  /// Stays true after the peer has closed.
  bool isConnected() const;
  bool isListening() const;
  /// Of the last call, or of the whole line or file; -1 after a failure.
  std::int64_t BytesReceived() const { return bytesReceived_; }
  std::int64_t BytesSent() const { return bytesSent_; }
  /// Totals since `Reset`.
  std::int64_t RecvCount() const { return recvCount_; }
  std::int64_t SendCount() const { return sendCount_; }
  /// The thread that made the socket, or the one that a subclass runs.
  int ThreadID() const { return threadID_; }
  /// When the socket was last reset or opened; nothing after `Close`.
  std::optional<Date> DateStarted() const;
  std::optional<double> TimeStarted() const;
  quorvel::UpTime UpTime() const;
  std::string ErrorMessage() const;

  /// 0 after a success.
  std::atomic<ErrorNumber> ErrorCode = 0;
  /// True while the socket is not in the registry.
  std::atomic<bool> isFree = true;
  /// Ends TLS transfers at their next step; a send that waits for room sees it within a tenth of a second.
  /// `Reset`, `Connect` and `SSLConnect` clear it.
  std::atomic<bool> Terminated = false;
  std::atomic<bool> Connected = false;
  std::atomic<bool> BlockingMode = true;
  /// `Seconds()` at the end of the last receive.
  std::atomic<double> RecvTime = 0;
  /// Takes the socket's failures in place of the error log. `tls` tells a code of OpenSSL's.
  std::function<void(qvSocket& socket, ErrorNumber code, bool tls)> onError;
  /// Passes each `Send` through `Encode` and each `Recv` through `Decode`; both start as `QVCRYPT`. The two
  /// ends must then cut the stream at the same places.
  bool isEncoded = false;
  Codec Encode;
  Codec Decode;
  /// In bytes per millisecond, checked from the 20th second of a file transfer; 0 for none.
  double MinSendRate = 0;
  double MinRecvRate = 0;
  /// Free for the application.
  Value Cargo;

  // The class. All of it is thread-safe.

  static constexpr std::string_view defaultDll = "WS2_32.DLL";
  /// 1.1: the major number is the low byte.
  static constexpr int defaultDllVersion = 257;

  /// Runs `DllLoad`, the first time only.
  static void initClass(std::string_view dllName = defaultDll, int version = defaultDllVersion);
  /// Binds and starts the system's socket library, after `DllUnload`. Raises an error if it cannot.
  static bool DllLoad(std::string_view dllName = defaultDll, int version = defaultDllVersion);
  /// Closes every registered socket and releases the library: none can be opened until `DllLoad`.
  static bool DllUnload();
  /// Closes every registered socket and starts the library anew.
  static bool DllReset();
  /// Takes a socket out of the registry, which does not keep sockets alive.
  static void RemoveInstance(const qvSocket& socket);

  static std::string Version();
  static std::string Copyright();
  /// Each is "" before the first `DllLoad`.
  static std::string DllVersion();
  static std::string DllDescription();
  static std::string DllStatus();
  static std::string LocalName();

  static std::string ErrorLogFile();
  static void ErrorLogFile(std::string_view fileName);
  /// Whether the failures of sockets without `onError` are logged and shown. Off at first.
  static bool DisplayErrors();
  static bool DisplayErrors(bool on);
  static std::string ErrorText(std::optional<ErrorNumber> code = {}, bool tls = false);

  /// The dotted form; "" for 0 and for nothing.
  static std::string InetNtoA(std::optional<std::int64_t> address);
  /// 4294967295 for a text that is no address.
  static AddressNumber InetAddr(std::string_view dotted);
  /// Each gives nothing if there is no such entry. An empty `protocol` matches any.
  static std::optional<HostEntry> GetHostByAddr(std::int64_t address, int type = AddressFamily::IPv4);
  static std::optional<HostEntry> GetHostByName(std::string_view name);
  static std::optional<ProtocolEntry> GetProtoByName(std::string_view name);
  static std::optional<ProtocolEntry> GetProtoByNumber(int number);
  static std::optional<ServiceEntry> GetServByName(std::string_view name, std::string_view protocol = {});
  /// `port` is in network order.
  static std::optional<ServiceEntry> GetServByPort(int port, std::string_view protocol = {});

 protected:
  /// A connection that was accepted and has no socket yet. Dropping it closes the connection.
  struct Incoming {
    File handle;  ///< `Release` it to the constructor or to `Reset`.
    Endpoint peer;
  };

  void Created() override;
  /// Called whenever clients have left `ClientList`, on the thread that removed them, with no lock held.
  virtual void ClientLeft() {}

  /// The first step of `Accept`. A failure is only stored in `ErrorCode`: see `__DISPERROR`.
  std::optional<Incoming> AcceptIncoming();
  /// The last step of `Accept`: gives the client that took the handle its addresses and this socket's
  /// `BlockingMode`, sets its `Connected` and clears its `Terminated`.
  void Introduce(qvSocket& client, const Endpoint& peer) const;

  /// `Recv` and `Send` with their counters and error reports, but without flags, codec and events, and
  /// whatever `Terminated` is. `SendRaw` sends all or fails, also on a non-blocking socket.
  std::optional<std::string_view> RecvRaw(std::span<char> buffer, Milliseconds wait = 0);
  std::int64_t SendRaw(std::string_view data);

  /// An `OptionLevel` and a `SocketOption`, with the value as a number or as its bytes.
  bool SetOption(int level, int option, std::int64_t value);
  bool SetOption(int level, int option, std::string_view value);
  bool GetOption(int level, int option, std::int64_t& value);
  bool GetOption(int level, int option, std::string& value);
  /// `code` is a `SocketControl`.
  bool IOControl(std::int32_t code, std::int64_t& argument);

  void SetBytesReceived(std::int64_t count) { bytesReceived_ = count; }
  void SetBytesSent(std::int64_t count) { bytesSent_ = count; }
  void SetRecvCount(std::int64_t count) { recvCount_ = count; }
  void SetSendCount(std::int64_t count) { sendCount_ = count; }
  void SetThreadID(int id) { threadID_ = id; }

 private:
  friend class detail::InputProbe;
  using Clients = std::list<std::shared_ptr<qvSocket>>;

  /// An end of the connection, as far as it is known.
  struct Place {
    std::optional<AddressNumber> address;
    std::optional<int> port;
  };

  void ClearState();
  void Inherit(const qvSocket& parent);
  void Attach(std::shared_ptr<detail::Connection> connection);
  void Register();
  void ReleaseClients();
  void Relink(const std::shared_ptr<qvSocket>& parent, const qvSocket* onlyFrom);

  /// Null without a handle. A call holds the result for as long as it runs.
  std::shared_ptr<detail::Connection> Current() const;
  /// The same, but it reports a missing handle.
  std::shared_ptr<detail::Connection> Acquire();
  /// Stores and dispatches the outcome of an operation. True for 0.
  bool Succeeded(int error);
  /// Stores it only.
  void Note(int error);
  /// Stores and dispatches a failure that may be OpenSSL's.
  void Report(const detail::Transfer& failure);

  std::optional<Endpoint> Locate(const Address& address, int port);
  int Dial(detail::Connection& connection, const Endpoint& remote, std::string_view hostName) const;
  std::optional<Incoming> AcceptOn(detail::Connection& listener);
  bool Record(Place& place, const std::optional<Endpoint>& endpoint);
  bool MarkConnected(const detail::Connection& connection, bool connected);
  void StoreContext(std::shared_ptr<qvSSLContext> context);
  bool ClientHandshake(detail::Connection& connection, const qvSSLContext& context,
                       std::string_view serverName, const qvSocket* resumeFrom);

  void Gather(std::size_t count, Milliseconds wait);
  detail::Transfer ReceiveOnce(std::span<char> buffer, int flags, Milliseconds wait,
                               const std::atomic<bool>* cancel);
  std::int64_t Transmit(std::string_view data, int flags, const Endpoint* destination);
  std::int64_t CountSent(const detail::Transfer& sent);
  bool SendPiece(std::string_view piece);

  std::int64_t Option(int option, int level = OptionLevel::Socket);
  template <class T>
  T Assign(int option, T value, int level = OptionLevel::Socket);

  mutable std::mutex mutex_;  // guards the next six; nothing is called while it is held
  std::shared_ptr<detail::Connection> connection_;
  std::shared_ptr<qvSSLContext> context_;
  std::shared_ptr<const CallbackTarget> callBack_;
  Place local_;
  Place remote_;
  std::optional<DateTime> started_;

  // One lock guards these three in all sockets.
  std::weak_ptr<qvSocket> parent_;
  std::optional<Clients::iterator> entry_;  // in the parent's list
  Clients clients_;

  std::string decoded_;
  std::atomic<SocketHandle> handle_ = -1;
  std::atomic<int> family_ = AddressFamily::IPv4;
  std::atomic<int> type_ = SocketType::Stream;
  std::atomic<int> protocol_ = 0;
  std::atomic<int> threadID_;
  std::atomic<std::int64_t> bytesReceived_ = 0;
  std::atomic<std::int64_t> bytesSent_ = 0;
  std::atomic<std::int64_t> recvCount_ = 0;
  std::atomic<std::int64_t> sendCount_ = 0;
  std::atomic<bool> endOfStream_ = false;
};

inline Class<qvSocket> QVSOCKET() { return ClassOf<qvSocket>(); }

/// Whether the socket class has been initialised; with `set`, it counts as such from now on.
bool __ISINITIALIZED(bool set = false);

/// The way of every socket and TLS failure: stores the code in the socket's `ErrorCode`, after destroying the
/// socket for `WSAENOTSOCK`, and hands it to `onError` or, with `DisplayErrors`, to the error log. Without a
/// code it takes OpenSSL's oldest error if `tls` is set, or else the thread's last socket error. `socket` may
/// be null. Returns the code; a call from within another does nothing and returns 0.
ErrorNumber __DISPERROR(qvSocket* socket, std::optional<ErrorNumber> code = {}, bool tls = false);

}  // namespace quorvel
