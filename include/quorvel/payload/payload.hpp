#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/foundation/body.hpp"
#include "quorvel/host/class.hpp"
#include "quorvel/host/file.hpp"
#include "quorvel/host/value.hpp"
#include "quorvel/payload/part.hpp"

namespace quorvel {

namespace detail {
class PayloadReader;
class PayloadWriter;
}  // namespace detail

/// The form that a payload has on the wire.
struct PayloadFormat {
  enum : int {
    None = -1,  ///< The content type announces no payload.
    Dime = 0,
    Mixed = 1,      ///< multipart/mixed, and any multipart type that has no number of its own.
    FormData = 2,   ///< multipart/form-data
    Related = 3,    ///< multipart/related
    XopSoap11 = 4,  ///< multipart/related with MTOM/XOP, for SOAP 1.1.
    XopSoap12 = 5,  ///< The same for SOAP 1.2.
  };
};

/// What a payload makes of the bytes that it has been given so far.
enum class PayloadStatus {
  Incomplete,  ///< More must follow. If the body ends here, it was cut short.
  Complete,    ///< The body may end here: the closing delimiter or the last record has been read.
  Malformed,   ///< The sender is at fault.
  FileError,   ///< A temporary file could not be made or written.
};

/// A message body of several parts, in DIME or MIME multipart form. It writes itself piece by piece and reads
/// itself from slices of any size, so that neither side holds a large file in memory.
///
/// Received file parts are temporary files, which outlive the payload: `Erase` deletes them.
///
/// The methods are thread-safe. The data members, but for `isCancelled`, are for one thread at a time.
class qvPayload : public Body {
 public:
  /// A longer header block of a received MIME part makes the body malformed.
  static constexpr std::size_t maxPartHeaderBytes = 65536;

  /// Each constructor takes the arguments of a `Reset`.
  qvPayload();
  explicit qvPayload(int format, std::string_view parameters = {});
  explicit qvPayload(std::string_view contentType, std::string_view lowerCase = {});

  std::string MimeType;  ///< The content type of the whole body, with its parameters.
  std::vector<PayloadPart> List;
  int Format = PayloadFormat::Dime;
  /// A larger file is written in pieces of this size; 0 writes every file whole. At first the TCP window
  /// size.
  std::int64_t ChunkSize;
  std::atomic<bool> isCancelled = false;  ///< Set by `Cancel` for the application to see; cleared by `Reset`.
  std::int64_t BytesWritten = 0;          ///< The bytes given to `Deserialize` since `ClearState`.
  std::int64_t BytesRead = 0;             ///< For the application; `ClearState` sets it to 0.
  std::string ErrorMessage;               ///< For the application.
  std::string MimeBoundary;               ///< Without the leading "--"; "" if there is none.
  std::string StartID;  ///< The content id of the root part of multipart/related; "" if there is none.
  Value Cargo;          ///< For the application.

  /// The domain that ends generated ids and the default `StartID`, for the whole process.
  static std::string ContentIdDomain();
  static void ContentIdDomain(std::string_view domain);

  // The format

  /// Empties the list, deleting no file, and sets the format: DIME, or as `SetFormat` or `GetFormat` does.
  void Reset();
  void Reset(int format, std::string_view parameters = {});
  void Reset(std::string_view contentType, std::string_view lowerCase = {});

  /// Chooses the `PayloadFormat` to write, with a new boundary. `parameters` are appended to `MimeType`.
  qvPayload& SetFormat(int format, std::string_view parameters = {});

  /// Takes `MimeType`, `Format`, `MimeBoundary` and `StartID` from a content type, by default from `MimeType`
  /// itself, and returns `Format`. A caller that has the type in lower case may pass that too.
  int GetFormat(std::optional<std::string_view> contentType = {}, std::string_view lowerCase = {});

  // The parts

  /// Adds a part and returns its id. Pass `{}` for any argument's default:
  ///
  ///     payload->Add("some text");
  ///     payload->Add("report.pdf", PartKind::File, {}, PartType::MediaType, "report");
  ///
  /// - `kind`: by default a text is `Text`, a number a `HostValue`, an object `Object`, a code block
  ///   `Block`, and anything else `None`. A number stands for a file handle only with the kind `File`.
  /// - `mediaType`: by default that of the file name or the object. It is dropped unless `typeT` is
  ///   `PartType::MediaType` or `AbsoluteUri`; the default is `Unknown`.
  /// - `id`: by default a new, unique one.
  /// - `position`: counts from 1; by default, and outside the list, the part is appended.
  std::string Add(Value value, std::optional<int> kind = {}, std::optional<std::string_view> mediaType = {},
                  std::optional<int> typeT = {}, std::optional<std::string_view> id = {},
                  std::string_view options = {}, std::optional<std::int64_t> position = {});

  /// Adds the file that is open as `handle`, from its start, as a file part; the handle stays the caller's.
  template <std::same_as<FileHandle> Handle>
  std::string Add(Handle handle, std::optional<std::string_view> mediaType = {},
                  std::optional<int> typeT = {}, std::optional<std::string_view> id = {},
                  std::string_view options = {}, std::optional<std::int64_t> position = {}) {
    return Add(static_cast<int>(handle), PartKind::File, mediaType, typeT, id, options, position);
  }

  /// Adds a part with the id `name`, such as a form field, even if there is one already.
  void SetVar(std::string_view name, Value value);
  template <std::same_as<FileHandle> Handle>
  void SetVar(std::string_view name, Handle handle) {
    Add(handle, {}, {}, name);
  }

  /// Makes the document that owns this payload its first part, with `StartID` as its id where the format has
  /// one. The part does not own the document: once that has gone, writing fails.
  void InsertRoot(const std::shared_ptr<Body>& document, std::string_view mediaType,
                  int typeT = PartType::MediaType);

  /// True if the first part is an object part for this very object.
  bool isRoot(const Body& document) const;

  /// The value of the first part with exactly this id, or of the part at a position counted from 1; NIL if
  /// there is none. A file part comes as a new `qvStream` with the part's media type and options.
  Value GetPayload(std::string_view id) const;
  Value GetPayload(std::int64_t position) const;
  Value GetVar(std::string_view id) const { return GetPayload(id); }
  Value GetVar(std::int64_t position) const { return GetPayload(position); }

  /// True if there is no part.
  bool isEmpty() const;
  /// This object, as a client gives its own payload.
  std::shared_ptr<qvPayload> Payload() { return SharedFrom(this); }

  /// Deletes EVERY file that a part names, those that the application added too, and empties the list.
  void Erase();
  /// Deletes the temporary files of received parts and no others, and empties the list.
  void EraseReceived();

  // Writing and reading

  /// Returns the writer to the first part and the reader to the start of a body, and forgets their failures.
  /// The list stays; a partly received file that it does not name is deleted.
  void ClearState();
  void Close() { ClearState(); }
  /// Only sets `isCancelled`. To stop a send, cancel the message.
  void Cancel() { isCancelled = true; }

  /// The next piece of the body, which may be empty. Nothing at the end, and after a failure: `WriteFailed`
  /// tells which. The first part of multipart/related gets `StartID` as its id.
  std::optional<std::string> Serialize();
  std::optional<std::string> Read() { return Serialize(); }

  /// The whole body, from its start; "" if `WriteFailed`.
  std::string AsString() override;

  /// Does what `ClearState` does, and gives the length of the body without reading any file; nothing if
  /// `WriteFailed`. The `Serialize` calls that follow give exactly so many bytes, or fail. For that, the
  /// results of objects and code blocks are kept until they are written, or until the next `ClearState`.
  std::optional<std::int64_t> Measure();

  /// True if writing has stopped, since `ClearState`, at a part that cannot be written: a file that cannot be
  /// opened or read, a value that is not of its kind, a document that has gone, a field too long for DIME.
  bool WriteFailed() const;

  /// Reads the next slice of a body, or its first `length` bytes, and returns that count. The parts replace
  /// those in the list; an empty MIME part that is no file is left out. MIME attachments and chunked DIME
  /// parts go to temporary files; other parts are held in memory, so limit the size of a stranger's body.
  ///
  /// Raises the errors 730 to 734 for bad DIME records, and the system's error for a temporary file. After a
  /// failure the rest is discarded; but if the error block returns from 731 to 734, reading goes on.
  std::size_t Deserialize(std::string_view data, std::size_t length = std::string_view::npos);
  std::size_t Write(std::string_view data, std::size_t length = std::string_view::npos) {
    return Deserialize(data, length);
  }

  /// A failure is final, so it can be asked for after each slice. Ask before `Close`, which forgets it.
  PayloadStatus ReadStatus() const;

  std::string MediaType() const override;
  std::shared_ptr<qvPayload> PayloadToSend() override { return Payload(); }
  Value Field(std::string_view name) override { return GetPayload(name); }

 private:
  std::shared_ptr<detail::PayloadWriter> Writer();
  std::shared_ptr<detail::PayloadReader> Reader();
  void Empty();

  mutable std::recursive_mutex mutex_;
  // Made on first use. A call in progress shares them, since the application's code that it runs may clear
  // the state.
  std::shared_ptr<detail::PayloadWriter> writer_;
  std::shared_ptr<detail::PayloadReader> reader_;
};

inline Class<qvPayload> QVPAYLOAD() { return ClassOf<qvPayload>(); }

}  // namespace quorvel
