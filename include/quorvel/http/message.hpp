#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/foundation/timing.hpp"
#include "quorvel/foundation/variable_list.hpp"
#include "quorvel/host/class.hpp"
#include "quorvel/http/content.hpp"
#include "quorvel/http/cookie.hpp"

namespace quorvel {

class qvSocket;
namespace detail {
class MessageReader;
}

/// The value of a header; nothing if the message has none of that name.
using HeaderValue = std::optional<std::string>;

/// The media types that are compressed, unless a message or a server says otherwise.
inline constexpr std::string_view defaultCompressTypes =
    "text/html;text/xml;text/plain;text/sgml;text/rtf;text/vbscript;application/javascript;";
/// What `MaxHeaderBytes` is at first, in a message and in a server.
inline constexpr std::int64_t defaultMaxHeaderBytes = 16384;
/// A body of up to so many bytes is never compressed.
inline constexpr std::int64_t compressThreshold = 400;

/// One HTTP/1.x message: what `qvHTTPRequest` and `qvHTTPResponse` have in common. For one thread at a time,
/// but for `Cancel`.
class qvHTTPMessage : public virtual Object {
 public:
  /// The message does not keep `socket` alive. Without one, sending and receiving fail.
  explicit qvHTTPMessage(const std::shared_ptr<qvSocket>& socket = nullptr) : Socket(socket) {}

  /// Empties the message for the next one. The settings and `Cargo` stay; so do `Socket` and `RecvBuffer`,
  /// unless another socket is given.
  virtual qvHTTPMessage& Reset(const std::shared_ptr<qvSocket>& socket = nullptr);

  // Receiving

  /// Resets the message and reads the next one. Its body becomes `Content`: a `qvStream` on `file` if that is
  /// given, a `qvPayload` if it is multipart or DIME, and otherwise text. A response of status 100 is
  /// returned only if nothing has arrived behind it (or after a few in a row): receive again.
  ///
  /// A body without length or chunks runs to the end of the connection, which on TLS must come with the
  /// peer's close notification: without it, the body may have been cut on the way.
  ///
  /// False if the connection ends or times out, a file cannot be written, or the message is malformed or too
  /// large; the file, or the payload's files, are then erased. A server's socket answers these three cases
  /// with 500, 400 and 413, and a request refused at its head as soon as that is clear: one of a version
  /// other than HTTP/1.0 and 1.1 with 505, one that expects anything but "100-continue" with 417, one whose
  /// declared length goes beyond `MaxMessageBytes` with 413. An HTTP/1.1 request that expects "100-continue"
  /// is asked for its body with an interim response. Raises an error if `file` cannot be created, or a limit
  /// is exceeded on another socket.
  bool Recv(std::optional<std::string_view> file = std::nullopt);

  /// After `Recv`: the connection can carry no further message. The peer said so, the body ran to the end of
  /// the connection, or the receive failed; or a proxy might have seen the end of the message elsewhere: it
  /// was a response with chunks in HTTP/1.0 or with a length too, or whose head had a folded line or a bare
  /// LF or CR. A request of such a kind is refused as malformed. After `Send`: the send failed, or
  /// `onAnswer` stopped it before the end of the body.
  bool EndsConnection() const { return endsConnection_; }

  /// The bytes that arrived behind the last message, which the next `Recv` takes first.
  std::string_view RecvBuffer() const { return std::string_view(heldOver_).substr(heldOverTaken_); }
  /// Hands those bytes to whoever goes on with the connection in another protocol.
  std::string TakeRecvBuffer();

  /// Replaces start line, headers and cookies by those of `head`. Repeated headers are joined with ", ", and
  /// lines that lack a name or a value are skipped.
  virtual qvHTTPMessage& ParseHeader(std::string_view head);

  // Sending. A CR, LF or NUL in the start line, a header or a cookie is written as a blank.

  /// Sends the message: in one write if it is under 64 KiB, otherwise in two. A payload is streamed in chunks
  /// unless its `ChunkSize` is 0; an HTTP/1.0 request announces its length instead. Returns the bytes sent
  /// (for a streamed body, those of the last chunk), or -1; a file that cannot be read fails the send.
  /// `Content` stays, so the message can be sent again.
  ///
  /// With an empty `Content`, the head goes out with the `ContentLength` or `TransferEncoding` that was set,
  /// and the caller sends the body: through the socket, or with `SendChunk`. A `Content` under a
  /// "Transfer-Encoding" of any value goes out in chunks, and the header says "chunked"; so does an object
  /// whose body is empty, as the last chunk alone. HTTP/1.0 knows no chunks: it drops that header, and sends
  /// a `Content` with its length.
  std::int64_t Send();

  /// Sends one chunk, or the last one if `data` is empty. An `extension` begins with ";". In HTTP/1.0 the
  /// data goes out bare, and closing the socket ends the body. Returns the bytes sent, or -1; 0 where the
  /// message must have no body.
  std::int64_t SendChunk(std::string_view data = {}, std::string_view extension = {});

  /// Ends a streamed body after the chunk in progress, with a proper last chunk. From any thread.
  void Cancel() { isCancelled = true; }

  /// The head and the body. Like `Send`, it adds the headers that the body needs, and may compress it.
  std::string AsString();
  /// The same, or just the head with its empty line; `body` receives the body that belongs to that head.
  std::string AsString(std::string& body, bool headOnly = false);

  // Content, headers and cookies. Names are compared without regard to case.

  /// The text, or the whole content of the object; "" if that cannot be read.
  std::string GetContentAsString() const { return Content.AsString(); }
  /// Empties `Content`, and removes the headers whose names begin with "Content-".
  qvHTTPMessage& ClearContent();

  /// A header by its name or its position, or a copy of them all.
  HeaderValue GetHeader(VarKey key) const;
  VariableList GetHeader() const { return Header; }
  /// A header's text without a copy; valid until `Header` changes.
  std::optional<std::string_view> FindHeader(std::string_view name) const;
  /// Stores the text of `value`; NIL removes the header. Returns the previous value.
  HeaderValue SetHeader(VarKey key, Value value);

  /// The unescaped value of the first cookie of that name or at that position, or a copy of them all.
  std::optional<std::string> GetCookie(VarKey key) const;
  CookieList GetCookie() const { return Cookies; }

  /// True if `HTTPVersion` is 1.0 or older.
  bool isHTTP10() const { return HTTPVersion <= "1.0"; }

  // Each setter of a header returns what the getter gave before.

  /// 0 for a text that is no number.
  std::optional<std::int64_t> ContentLength() const;
  std::optional<std::int64_t> ContentLength(std::int64_t length);

  /// True if the "Connection" header is absent, or is "keep-alive" and nothing else.
  bool KeepAlive() const;
  bool KeepAlive(bool keep);

  HeaderValue CacheControl() const { return GetHeader("Cache-Control"); }
  HeaderValue CacheControl(std::string_view to) { return SetHeader("Cache-Control", to); }
  HeaderValue TransferEncoding() const { return GetHeader("Transfer-Encoding"); }
  HeaderValue TransferEncoding(std::string_view to) { return SetHeader("Transfer-Encoding", to); }
  HeaderValue Connection() const { return GetHeader("Connection"); }
  HeaderValue Connection(std::string_view to) { return SetHeader("Connection", to); }
  HeaderValue ProxyConnection() const { return GetHeader("Proxy-Connection"); }
  HeaderValue ProxyConnection(std::string_view to) { return SetHeader("Proxy-Connection", to); }
  HeaderValue ContentEncoding() const { return GetHeader("Content-Encoding"); }
  HeaderValue ContentEncoding(std::string_view to) { return SetHeader("Content-Encoding", to); }
  HeaderValue LastModified() const { return GetHeader("Last-Modified"); }
  HeaderValue LastModified(std::string_view to) { return SetHeader("Last-Modified", to); }
  HeaderValue ContentLanguage() const { return GetHeader("Content-Language"); }
  HeaderValue ContentLanguage(std::string_view to) { return SetHeader("Content-Language", to); }
  HeaderValue ContentLocation() const { return GetHeader("Content-Location"); }
  HeaderValue ContentLocation(std::string_view to) { return SetHeader("Content-Location", to); }
  HeaderValue ContentMD5() const { return GetHeader("Content-MD5"); }
  HeaderValue ContentMD5(std::string_view to) { return SetHeader("Content-MD5", to); }
  HeaderValue ContentRange() const { return GetHeader("Content-Range"); }
  HeaderValue ContentRange(std::string_view to) { return SetHeader("Content-Range", to); }
  HeaderValue ContentType() const { return GetHeader("Content-Type"); }
  HeaderValue ContentType(std::string_view to) { return SetHeader("Content-Type", to); }
  HeaderValue Pragma() const { return GetHeader("Pragma"); }
  HeaderValue Pragma(std::string_view to) { return SetHeader("Pragma", to); }
  HeaderValue Trailer() const { return GetHeader("Trailer"); }
  HeaderValue Trailer(std::string_view to) { return SetHeader("Trailer", to); }
  HeaderValue Via() const { return GetHeader("Via"); }
  HeaderValue Via(std::string_view to) { return SetHeader("Via", to); }
  HeaderValue Warning() const { return GetHeader("Warning"); }
  HeaderValue Warning(std::string_view to) { return SetHeader("Warning", to); }
  HeaderValue Upgrade() const { return GetHeader("Upgrade"); }
  HeaderValue Upgrade(std::string_view to) { return SetHeader("Upgrade", to); }
  HeaderValue SecWebSocketProtocol() const { return GetHeader("Sec-WebSocket-Protocol"); }
  HeaderValue SecWebSocketProtocol(std::string_view to) { return SetHeader("Sec-WebSocket-Protocol", to); }
  HeaderValue SecWebSocketVersion() const { return GetHeader("Sec-WebSocket-Version"); }
  HeaderValue SecWebSocketVersion(std::string_view to) { return SetHeader("Sec-WebSocket-Version", to); }

  std::string Message;    ///< The head that was last parsed.
  std::string StartLine;  ///< As last parsed or written, without its line end.
  VariableList Header;    ///< Texts, in the order in which they are written. Cookies are not among them.
  MessageContent Content;
  std::weak_ptr<qvSocket> Socket;
  Value Cargo;
  std::string HTTPVersion = "1.1";
  std::int64_t BytesReceived = 0;  ///< What the last `Recv` read from the socket.
  std::int64_t BytesSent = 0;      ///< By the last `Send` and the chunks since; -1 if it failed.
  std::string Cookie;              ///< The last "Cookie" or "Set-Cookie" header that was parsed.
  CookieList Cookies;
  Tick Timer = 0;  ///< The tick count at the first data of the last `Recv`; 0 before.
  std::atomic<bool> isCancelled = false;

  // Settings

  int CompressLevel = 0;  ///< The zlib level for the body of a response; 0 for none.
  /// A body is compressed only if its content type occurs in this text.
  std::string CompressTypes{defaultCompressTypes};
  /// The limit on a received head, and on each size line and the trailer of a chunked body.
  std::int64_t MaxHeaderBytes = defaultMaxHeaderBytes;
  /// The limit on a whole received message, 0 for none. It counts the bytes of this message as they arrive,
  /// also those out of `RecvBuffer`, and none of the next. Beyond it `Recv` fails as for an oversized head,
  /// with the text "Upload size limit exceeded!".
  std::int64_t MaxMessageBytes = 0;

 protected:
  static constexpr std::size_t usualHeaderCount = 12;

  /// Set, it lets the peer answer while `Send` is still sending a body of 64 KiB or more, or a streamed one:
  /// before each piece, if the peer has sent anything, `Send` calls it to read that. True goes on with the
  /// body; false ends the send there, with the body unfinished and `EndsConnection` true. Called on the
  /// thread that sends.
  std::function<bool()> onAnswer;

  virtual bool isResponse() const { return false; }
  /// False if no body follows the head, whatever the headers say.
  virtual bool MayHaveBody() const { return true; }
  /// True if the headers leave the length open, and the head must say that it is 0.
  virtual bool NeedsLength() const { return false; }
  /// Runs before the message is written: sets `StartLine`, and what else the head needs.
  virtual void PrepareHead() {}
  /// Runs after a head was parsed. False if `StartLine` is malformed.
  virtual bool ParseStartLine() { return true; }

 private:
  friend class detail::MessageReader;

  void ReadHeldOver(detail::MessageReader& reader);
  void ReadSocket(detail::MessageReader& reader, qvSocket& socket);

  std::optional<std::string_view> PrepareBody(const std::shared_ptr<qvPayload>& payload,
                                              std::string& storage);
  std::string_view Compress(std::string_view body, std::string& storage);
  std::string_view FrameCoded(std::string_view body, bool whole, std::string& storage);
  void DeriveLength(std::optional<std::int64_t> length);
  bool HasGivenLength() const;
  std::string WriteHead(std::size_t room = 0) const;
  std::shared_ptr<qvPayload> PayloadToSend() const;
  bool SendWhole(qvSocket& socket, const std::shared_ptr<qvPayload>& payload);
  std::int64_t SendStreamed(qvSocket& socket, qvPayload& payload);
  bool SendPieces(qvSocket& socket, qvPayload& payload);
  bool SendWatched(qvSocket& socket, std::string_view body);
  bool GoesOn(qvSocket& socket);
  std::int64_t Transmit(qvSocket& socket, std::string_view data);

  std::string heldOver_;
  std::size_t heldOverTaken_ = 0;
  bool endsConnection_ = false;
  bool malformedHead_ = false;
  // What the headers say of the body because the message put it there, rather than the application. It is
  // worked out anew each time that the message is written.
  std::optional<std::int64_t> derivedLength_;
  bool deflated_ = false;
};

inline Class<qvHTTPMessage> QVHTTPMESSAGE() { return ClassOf<qvHTTPMessage>(); }

}  // namespace quorvel
