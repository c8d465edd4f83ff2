#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/host/clock.hpp"

// Files. Every operation leaves its `errno`, or 0, in `FError()`. A name that holds a NUL names no file.

namespace quorvel {

/// A file descriptor; -1 is none. A type of its own, so that no number is taken for a file by mistake:
/// `FileHandle{3}` says which file is meant.
class FileHandle {
 public:
  constexpr FileHandle() = default;
  constexpr explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
  constexpr operator int() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

/// Open modes: one kind of access, plus `DenyWrite` if wanted.
struct FileMode {
  enum : int {
    Read = 0,
    Write = 1,
    ReadWrite = 2,
    /// A writer takes an advisory lock, and fails to open a file that another holds so. A reader takes none.
    DenyWrite = 32,
  };
};

/// Attributes of a new file; they can be added up.
struct FileAttribute {
  enum : int {
    Normal = 0,
    ReadOnly = 1,
    Hidden = 2,       ///< Kept as the sticky bit, which means nothing else on a plain file.
    OwnerOnly = 256,  ///< Nobody but the owner may read or write it.
  };
};

/// What the file system knows of a name; links are followed.
struct FileInfo {
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;  ///< Since 1970, UTC.
  /// When the file was last written, renamed or given other attributes. No program can set this time back.
  std::int64_t changedNanoseconds = 0;
  std::uint64_t inode = 0;
  bool isPlain = false;  ///< Not a directory, device, pipe or socket.
  bool isDirectory = false;
  bool isHidden = false;  ///< It has the attribute, or its name begins with a point.

  Milliseconds Modified() const { return modifiedNanoseconds / 1'000'000; }
};

/// An open file, closed when the object goes. For one thread at a time.
class File {
 public:
  enum class Origin { Start, Current, End };

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  /// Each gives a file that tests false when it fails. A directory cannot be opened.
  static File Open(std::string_view name, int mode = FileMode::Read);
  /// Opens for reading, and gives `Info()` without a further system call.
  static File Open(std::string_view name, FileInfo& info);
  /// Creates or empties the file, for reading and writing.
  static File Create(std::string_view name, int attributes = FileAttribute::Normal);
  /// Fails with EEXIST if anything has that name, be it a link that leads nowhere.
  static File CreateNew(std::string_view name, int attributes = FileAttribute::Normal);
  /// Opens for writing at the end, with `FileMode::DenyWrite`; creates the file if it is missing.
  static File Append(std::string_view name, int attributes = FileAttribute::Normal);
  /// Takes over a descriptor.
  static File Adopt(FileHandle handle) { return {int(handle), true}; }
  /// Uses a descriptor that stays the caller's: it is never closed.
  static File Borrow(FileHandle handle) { return {int(handle), false}; }

  explicit operator bool() const { return handle_ >= 0; }
  FileHandle Handle() const { return FileHandle(handle_); }
  /// Hands the descriptor over to the caller.
  FileHandle Release();
  bool Close();

  /// Fills `buffer`, unless the file ends first. Returns the count, or -1 if reading failed.
  std::int64_t Read(std::span<char> buffer);
  /// Everything from the position to the end that the file has when the call begins; nothing if reading
  /// failed or the file ended sooner.
  std::optional<std::string> ReadToEnd();
  /// Returns the count written, which falls short only when writing failed.
  std::size_t Write(std::string_view data);
  /// Returns the new position, or -1.
  std::int64_t Seek(std::int64_t offset, Origin origin = Origin::Start);

  /// -1 if unknown.
  std::int64_t Size() const;
  /// `isHidden` tells of the attribute only.
  std::optional<FileInfo> Info() const;
  bool SetModified(std::int64_t nanoseconds);

 private:
  File(int handle, bool owned) : handle_(handle), owned_(owned) {}

  int handle_ = -1;
  bool owned_ = false;
};

/// Nothing if there is no such name.
std::optional<FileInfo> FInfo(std::string_view name);
/// True for a plain file, hidden or not.
bool FExists(std::string_view name);
/// Removes a name: a link itself, and never a directory.
bool FErase(std::string_view name);
/// Replaces `to` in one step.
bool FRename(std::string_view from, std::string_view to);
/// Adds `FileAttribute`s to a file.
bool FAttr(std::string_view name, int attributes);
/// The whole content, as far as the size that the file has when the call begins; nothing if it cannot be read
/// so far.
std::optional<std::string> MemoRead(std::string_view name);
/// Creates a directory and those above it. True if it exists afterwards.
bool CreateDir(std::string_view name);

/// Gives `name` this content in one step: a reader sees the old content or the new, and a failure keeps the
/// old. The file keeps its permissions, narrowed by `attributes`.
bool ReplaceFile(std::string_view name, std::string_view content, int attributes = FileAttribute::Normal);

/// The `errno` of the calling thread's last file operation; 0 if that succeeded.
int FError();

}  // namespace quorvel
