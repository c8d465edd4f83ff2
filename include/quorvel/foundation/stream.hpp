#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/foundation/body.hpp"
#include "quorvel/host/class.hpp"
#include "quorvel/host/file.hpp"

namespace quorvel {

/// A file with its media type: the body of a message, a part of a payload, or the target of a download.
/// No method raises an error; after a failure, `FError()` tells why. For one thread at a time.
class qvStream : public Body {
 public:
  qvStream() = default;
  /// A stream on a name, with the media type of that name. Nothing is opened yet.
  explicit qvStream(std::string_view name);
  /// The same for a file that is open already, such as one from `QVUNIQUEFILE`.
  qvStream(std::string_view name, File file);
  /// A stream on a descriptor that stays the caller's: the stream never closes it.
  explicit qvStream(FileHandle handle);

  std::string MimeType;
  std::string Name;               ///< "" for none.
  std::string Options;            ///< Free text; for a part of a payload, its extra header lines.
  Value Cargo;                    ///< Free for the application.
  std::int64_t BytesWritten = 0;  ///< Handed to `Write` since `Create`, whether or not they were written.
  std::int64_t BytesRead = 0;     ///< By `Read` so far, or by the last `AsString` of the open file.

  /// -1 while no file is open.
  FileHandle Handle() const { return file_.Handle(); }
  /// Goes on with another descriptor. A stream with a name takes it over; one without leaves it the caller's.
  void Handle(FileHandle handle);

  /// Forgets the name and the handle, and zeroes the counters. An open file is not closed before the stream
  /// itself goes.
  void Reset();

  /// Creates or empties the named file, and zeroes the counters. Returns the handle, or -1. A stream without
  /// a name keeps the handle that it has.
  FileHandle Create(int attributes = FileAttribute::Normal);
  /// Opens the named file. Returns the handle, or -1. A stream without a name keeps the handle that it has.
  FileHandle Open(int mode = FileMode::Read);

  /// The size of the open file, or else of the named one; -1 if unknown.
  std::int64_t GetSize() const;

  /// What follows the last backslash of `Name`; without one, its last colon; without one, its last slash.
  std::string GetName() const;

  /// The whole content of the open file, which is left positioned after it, or else of the named one: as many
  /// bytes as the size that the file has when the call begins. Nothing if it cannot read them all.
  std::optional<std::string> ReadAll();
  /// The same, but "" if it cannot be read.
  std::string AsString() override;
  std::string MediaType() const override { return MimeType; }

  /// Reads up to `count` bytes, and no more than `buffer` holds. Returns the count: 0 at the end of the
  /// file, -1 if reading failed.
  std::int64_t Read(std::span<char> buffer, std::size_t count = std::string_view::npos);
  /// Writes up to `count` bytes of `data`. Returns the count written, which falls short only on failure.
  std::size_t Write(std::string_view data, std::size_t count = std::string_view::npos);

  /// Closes the file, unless the handle is the caller's. False if the system reports a failure.
  bool Close();
  /// Closes and deletes the named file, then does a `Reset`. False if there is no name or the file stays.
  bool Erase();

 private:
  File file_;
  bool mustClose_ = false;
  std::vector<File> forgotten_;
};

inline Class<qvStream> QVSTREAM() { return ClassOf<qvStream>(); }

}  // namespace quorvel
