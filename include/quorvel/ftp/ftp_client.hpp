#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvel/foundation/callback.hpp"
#include "quorvel/foundation/error_codes.hpp"
#include "quorvel/foundation/registry.hpp"
#include "quorvel/ftp/ftp_event.hpp"
#include "quorvel/host/class.hpp"
#include "quorvel/host/clock.hpp"
#include "quorvel/host/file.hpp"
#include "quorvel/host/value.hpp"
#include "quorvel/net/address.hpp"
#include "quorvel/net/ssl_context.hpp"

namespace quorvel {

class qvSocket;

namespace detail {
class ReplyReader;
}

/// An FTP client, with explicit or implicit TLS.
///
/// An operation that fails says so in its result. If the server refused it, `Response` tells why; any other
/// reason is left in `ErrorCode` and reported to the callback. A name or command that holds CR, LF or NUL
/// fails with `FTPEvent::SendFailed` before anything is sent.
///
/// For one thread at a time, but any thread may set `Abort` and read `BytesTransferred` and `ElapsedTime`.
class qvFTPClient : public virtual Object {
 public:
  /// A file's name, or an open file, which is used from its position and never closed or deleted.
  using LocalFile = std::variant<std::string_view, FileHandle>;

  /// The memory that the lines of a listing may take.
  static constexpr std::size_t maxListingSize = std::size_t{256} << 20;

  /// See `SetSSLContext` and `SetDataSSLContext`.
  explicit qvFTPClient(std::shared_ptr<qvSSLContext> context = nullptr,
                       std::shared_ptr<qvSSLContext> dataContext = nullptr);
  /// Closes without an event, and leaves the contexts to their other holders.
  ~qvFTPClient() override;
  qvFTPClient(const qvFTPClient&) = delete;
  qvFTPClient& operator=(const qvFTPClient&) = delete;

  // Settings

  /// Where `FTPEvent`s go. A function may set `Abort` or close the client.
  qvFTPClient& SetCallBack(CallbackTarget target);
  /// With a context, `Connect` uses TLS. Null lets go of the context and then does what `Destroy` does.
  qvFTPClient& SetSSLContext(std::shared_ptr<qvSSLContext> context);
  /// The context of active data connections, in place of `SSLContext`. We are the TLS client on them, unless
  /// it has a server method. Null lets go of it and closes the data connection.
  qvFTPClient& SetDataSSLContext(std::shared_ptr<qvSSLContext> context);
  /// Does what `Destroy` does and records the values, or clears them. Nothing connects through them.
  qvFTPClient& SetProxy(std::optional<std::string_view> host = {}, int port = 0);
  /// For active transfers: the address to announce, such as a router's, and the local port, 0 for any.
  /// No address clears both.
  qvFTPClient& SetDataPort(std::optional<std::string_view> host = {}, int port = 0);
  qvFTPClient& SetDataPort(AddressNumber host, int port = 0);

  /// For every connection, and for the wait for an active one; 0 for none, as at first.
  Milliseconds RecvTimeout() const { return recvTimeout_; }
  Milliseconds RecvTimeout(Milliseconds timeout);
  Milliseconds SendTimeout() const { return sendTimeout_; }
  Milliseconds SendTimeout(Milliseconds timeout);

  // The control connection

  /// Connects to "host", "host:port" or a URL, whose port wins over `port`, and reads the greeting. The
  /// default port is 21, or 990 for implicit TLS without an "ftp" URL. It uses TLS if there is an
  /// `SSLContext`; an "ftps" URL and `ImplicitSSL` each make a missing one with `VerifyingClientContext`.
  /// A user, password or path in the URL is ignored.
  bool Connect(std::string_view hostOrUrl = "127.0.0.1", int port = 0);
  bool Connect(AddressNumber host, int port = 0);
  /// Secures the open connection with AUTH TLS or AUTH SSL: with `context`, else with `SSLContext`, else with
  /// `VerifyingClientContext()`. After a failure no password is sent on this connection in the clear.
  bool SSLConnect(std::shared_ptr<qvSSLContext> context = nullptr);
  /// Goes on from the last reply, so call it right after `Connect` or `SSLConnect`.
  bool Login(std::string_view user = "anonymous", std::string_view password = "",
             std::string_view account = "nul");
  /// Sends QUIT and closes all connections.
  qvFTPClient& Close();
  /// Closes, removes the callback and destroys both contexts, also those that the application gave.
  qvFTPClient& Destroy();

  /// Sends any command. Its reply is for the caller to read.
  bool SendCommand(std::string_view command);
  /// Reads one reply, whatever its code, and reports it as `event`. A failure, a reply of more than 1 MiB and
  /// the code 421 close the connection.
  bool GetResponse(std::optional<int> event = {});

  // Commands

  /// Tells the server "P" for private data connections, or "C" for clear ones. On this side only
  /// `SecureDataChannel` counts, which asks for "P" by itself; after clearing it, ask for "C".
  bool SetProtection(std::string_view level = "P");
  /// Nothing after a failure, and "" if the reply holds no quoted path.
  std::optional<std::string> GetCurrentDirectory();
  /// Without a directory, goes up one.
  bool SetCurrentDirectory(std::optional<std::string_view> directory = {});
  bool CreateDirectory(std::string_view name);
  bool DeleteDirectory(std::string_view name);
  bool DeleteFile(std::string_view name);
  /// False, without asking the server, if a name is empty or both are the same.
  bool RenameFile(std::string_view oldName, std::string_view newName);

  // Transfers. Success means that all was read, moved and written here, and that the server confirmed it.
  // Protected data must also end with TLS's close notification.
  // `type` is only passed on: the bytes are never converted on this side.

  /// The lines of the server's listing, as they came.
  std::optional<std::vector<std::string>> Directory(std::string_view mask = "");
  /// The target is touched only when the server has agreed to send. What had arrived before a failure stays;
  /// `Abort` deletes the file, unless it was appended to.
  bool GetFile(std::string_view remoteName, LocalFile target, std::string_view type = "I",
               bool append = false);
  bool GetFile(std::string_view name) { return GetFile(name, name); }
  /// The server is asked only when the source is open. It may keep the part that it got before a failure.
  bool PutFile(LocalFile source, std::string_view remoteName, std::string_view type = "I",
               bool append = false);
  bool PutFile(std::string_view name) { return PutFile(name, name); }

  // State

  /// "" and 0 before the first `Connect`.
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  /// The last reply with all its lines, and its code: "000" after a failure to send or receive, "" at first.
  const std::string& Response() const { return response_; }
  const std::string& ResponseCode() const { return responseCode_; }
  /// The seconds that the current or last transfer has taken.
  double ElapsedTime() const { return elapsedTime_; }
  const std::shared_ptr<qvSSLContext>& SSLContext() const { return context_; }
  const std::shared_ptr<qvSSLContext>& DataSSLContext() const { return dataContext_; }

  std::optional<std::string> ProxyHost;
  std::optional<int> ProxyPort;
  /// See `SetDataPort`. After a passive transfer they show what the server announced, which no later transfer
  /// uses: a passive connection always goes to the host of the control connection.
  std::optional<std::string> DataHost;
  std::optional<int> DataPort;
  /// 0, one of the failures among the `FTPEvent`s, or the code of the socket that failed.
  ErrorNumber ErrorCode = 0;
  /// The client opens data connections, rather than the server.
  bool PassiveMode = false;
  /// Cancels the running transfer after its current block. Each transfer clears it when its data begins.
  std::atomic<bool> Abort = false;
  /// Of the current or last transfer.
  std::atomic<std::int64_t> BytesTransferred = 0;
  /// `Connect` uses TLS from the first byte, whatever the URL says.
  bool ImplicitSSL = false;
  /// Transfers use TLS too, or fail. Without an `SSLContext` they clear this and run in the clear.
  bool SecureDataChannel = false;
  /// The socket buffers of data connections, and the blocks of uploads and downloads.
  std::int64_t SendBufferSize = QVTCPWINDOWSIZE();
  std::int64_t RecvBufferSize = QVTCPWINDOWSIZE();
  /// Free for the application.
  Value Cargo;

 protected:
  /// Reports an event; without a value, with `Response`.
  qvFTPClient& CallBack(int event, const Value& value);
  qvFTPClient& CallBack(int event) { return CallBack(event, response_); }
  /// Stores and reports a failure. The code of `socket`, if it has one, wins, and supplies a missing text.
  qvFTPClient& SetError(int code, std::optional<std::string> text = {}, const qvSocket* socket = nullptr);
  /// Sets `Host` and `Port`, and makes the context that an "ftps" URL or `ImplicitSSL` needs.
  void ParseURL(std::string_view hostOrUrl, int port);
  bool SetType(std::string_view type = "A");

  // The steps of a transfer, in their order. Each reports its own failure.

  /// Agrees on protection and on a port with the server.
  bool OpenDataPort();
  /// Makes a passive connection.
  bool ConnectDataPort();
  /// Accepts an active connection, and secures either kind. `Abort` is reported as `failure`.
  bool GetTransferSocket(int failure);
  /// Each moves the data and closes the data connection.
  bool ReceiveTransfer(const LocalFile& target, bool append);
  bool ReceiveTransfer(std::string& listing);
  bool TransmitFile(File& source);
  qvFTPClient& CloseDataPort();

  std::shared_ptr<qvSocket> oControl;   ///< Null while disconnected.
  std::shared_ptr<qvSocket> oData;      ///< Listens for an active data connection.
  std::shared_ptr<qvSocket> oTransfer;  ///< The data connection.

 private:
  struct DataAddress {
    std::optional<std::string> host;
    std::optional<int> port;
  };
  /// What a passive transfer wrote into `DataHost` and `DataPort`, and what they held before.
  struct PassiveRecord {
    DataAddress announced;
    DataAddress replaced;
  };
  struct TransferRequest;
  enum class Outcome { Complete, Aborted, CutOff, Short, ConnectionFailed, LocalFailure };
  /// What the server has told of the next download: its size, the type it is sent in, where it starts.
  struct SizeNotes {
    std::string pendingCommand;  ///< a SIZE, REST or TYPE command that awaits its reply
    std::string type;            ///< the type that the server last accepted; "" before any
    std::optional<std::pair<std::string, std::int64_t>> size;  ///< a file's name and its size in type I
    std::int64_t restart = 0;                                  ///< the offset of an accepted REST
  };

  std::shared_ptr<qvSocket> NewSocket(std::shared_ptr<qvSSLContext> context = nullptr) const;
  void ApplyTimeouts() const;
  void Disconnect();
  bool Handshake();
  bool OwesTls() const;
  bool Admit(std::string_view command);
  bool LoseReply(int code, std::optional<std::string> text, const qvSocket* socket = nullptr);
  bool ReceiveMore(qvSocket& control);
  bool Ask(std::string_view command, int event);
  bool Ask(std::string_view command, int event, std::string_view wantedCode);
  bool SkipReplies(std::string_view prefix, int event);

  std::shared_ptr<qvSocket> NewDataSocket() const;
  bool OpenPassivePort();
  bool OpenActivePort();
  void RestoreDataAddress();
  bool AcceptDataConnection(int failure);
  bool SecureDataConnection(bool accepted);
  Milliseconds Deadline() const;
  bool AwaitData(qvSocket& socket, Milliseconds deadline);
  bool ServerGaveUp();

  bool Transfer(const TransferRequest& request);
  bool FollowReplies(const TransferRequest& request, const SizeNotes& notes);
  bool AwaitFinalReply(int event);
  void Resynchronize(int event);
  Outcome ReceiveBlocks(qvSocket& connection, const std::function<bool(std::string_view)>& store);
  Outcome HowDataEnded(const qvSocket& connection) const;
  Outcome SendBlocks(qvSocket& connection, File& source);
  void ReportProgress(int event, std::string_view verb);
  void NoteCommand(std::string_view command);
  void NoteReply();
  std::optional<std::int64_t> ExpectedSize(const TransferRequest& request, const SizeNotes& notes) const;
  bool Conclude(Outcome outcome, int failure, const qvSocket& connection, std::string localReason);

  std::recursive_mutex mutex_;  // held by Close and for the length of a transfer
  std::shared_ptr<const CallbackTarget> callback_;
  std::shared_ptr<qvSSLContext> context_;
  std::shared_ptr<qvSSLContext> dataContext_;
  std::unique_ptr<detail::ReplyReader> replies_;
  std::string host_;
  int port_ = 0;
  bool askedForTls_ = false;
  std::string response_;
  std::string responseCode_;
  Milliseconds recvTimeout_ = 0;
  Milliseconds sendTimeout_ = 0;
  std::optional<PassiveRecord> passive_;
  SizeNotes notes_;
  std::optional<std::int64_t> expectedSize_;  // of the running download, if the server announced it
  double startTime_ = 0;
  std::atomic<double> elapsedTime_ = 0;
};

inline Class<qvFTPClient> QVFTPCLIENT() { return ClassOf<qvFTPClient>(); }

/// The seconds since `start`, a reading of `Seconds()` that is less than a day old.
double __ELAPSEDTIME(double start);

}  // namespace quorvel
