/*
 * Wraps POSIX descriptors and paths for opening, reading, writing and managing files. The ways to
 * open a name lead through OpenChecked, which turns directories away, and some add a lock through
 * Locked. Check and Fail keep the outcome in a per-thread code that FError returns. A later
 * success clears that code, so it has to be read before the next file call.
 */
#include "quorvel/host/file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "quorvel/host/runtime.hpp"
#include "quorvel/host/text.hpp"

#include "platform/c_string.hpp"
#include "platform/last_error.hpp"

namespace quorvel {
namespace {

using platform::CString;
using Status = struct stat;

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
// The process's umask still takes bits away when a file is created.
constexpr mode_t defaultPermissions = 0666;

thread_local int fileError = 0;

// Gives false, so that a caller can record a code and return in one statement.
bool Fail(int code) {
  fileError = code;
  platform::SetLastError(code);
  return false;
}

// Records the outcome of a system call that gives a negative number for a failure.
bool Check(std::int64_t result) {
  // Only the file code is cleared on success; the platform's last error keeps its value.
  fileError = 0;
  return result >= 0 || Fail(errno);
}

// Counts the slash: 2 for "a/b.txt", and 0 without a slash, since npos + 1 is 0.
std::size_t DirectoryLength(std::string_view name) { return name.rfind('/') + 1; }

// Turns 0666 into 0444 for ReadOnly and 0600 for OwnerOnly. The sticky bit stands for Hidden. The
// final mask drops the file type and the set-user and set-group bits, so a `st_mode` can be passed
// in as it is.
mode_t WithAttributes(mode_t permissions, int attributes) {
  if (attributes & FileAttribute::ReadOnly) permissions &= ~0222;
  if (attributes & FileAttribute::OwnerOnly) permissions &= ~0077;
  if (attributes & FileAttribute::Hidden) permissions |= S_ISVTX;
  return permissions & (ACCESSPERMS | S_ISVTX);
}

FileInfo InfoFrom(const Status& status) {
  // The sticky bit means hidden on plain files only; on a directory it restricts deletion.
  const bool isPlain = S_ISREG(status.st_mode);
  return {.size = status.st_size,
          .modifiedNanoseconds = status.st_mtim.tv_sec * nanosecondsPerSecond + status.st_mtim.tv_nsec,
          .changedNanoseconds = status.st_ctim.tv_sec * nanosecondsPerSecond + status.st_ctim.tv_nsec,
          .inode = status.st_ino,
          .isPlain = isPlain,
          .isDirectory = S_ISDIR(status.st_mode),
          .isHidden = isPlain && (status.st_mode & S_ISVTX) != 0};
}

// Closes a file that turned out to be of no use, and keeps the reason.
File Reject(File file, int code) {
  // Close records its own outcome, so the reason has to be written after it.
  file.Close();
  Fail(code);
  return {};
}

File OpenChecked(std::string_view name, int flags, int attributes = FileAttribute::Normal,
                 FileInfo* info = nullptr) {
  // O_NONBLOCK keeps the opening of a named pipe from waiting for its other end; a plain file ignores it.
  File file = File::Adopt(FileHandle(open(CString(name).c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                                          WithAttributes(defaultPermissions, attributes))));
  Status status{};
  if (!Check(file.Handle()) || !Check(fstat(file.Handle(), &status))) return {};
  if (S_ISDIR(status.st_mode)) return Reject(std::move(file), EISDIR);
  if (info) *info = InfoFrom(status);
  // Other kinds of file go back to blocking mode; F_SETFL ignores the access mode and the creation
  // flags. A plain file may need fchmod, because `open` applies permissions only to a file it
  // creates, and then less the umask.
  if (!S_ISREG(status.st_mode)) {
    fcntl(file.Handle(), F_SETFL, flags);
  } else if (const mode_t wanted = WithAttributes(status.st_mode, attributes);
             attributes != 0 && wanted != (status.st_mode & ALLPERMS) && fchmod(file.Handle(), wanted) != 0) {
    return Reject(std::move(file), errno);
  }
  return file;
}

File Locked(File file) {
  // Does not wait: if another holds the lock, the open fails. The lock is advisory and ends when
  // the descriptor and its duplicates are closed.
  if (file && flock(file.Handle(), LOCK_EX | LOCK_NB) != 0) return Reject(std::move(file), errno);
  return file;
}

// In the same directory, so that the later rename stays within one file system. Each random byte
// gives a letter from a to p by its low four bits: 0x2c gives 12, an m.
std::string ScratchNameBeside(std::string_view name) {
  std::string scratch = text::Concat(name.substr(0, DirectoryLength(name)), ".quorvel-");
  for (const char byte : RandomBytes(16)) scratch += static_cast<char>('a' + (byte & 15));
  return scratch;
}

}  // namespace

// Release leaves `owned_` alone, so it can still be copied afterwards.
File::File(File&& other) noexcept : handle_(other.Release()), owned_(other.owned_) {}

File& File::operator=(File&& other) noexcept {
  // The old handle ends up in `taken`, whose destructor closes it if owned. Assigning a file to
  // itself swaps the handle back.
  File taken(std::move(other));
  std::swap(handle_, taken.handle_);
  std::swap(owned_, taken.owned_);
  return *this;
}

File::~File() {
  // A borrowed handle stays open. A failure goes unreported here, so a writer who needs to know
  // calls Close first.
  if (owned_ && handle_ >= 0) close(handle_);
}

File File::Open(std::string_view name, int mode) {
  constexpr std::array accesses{O_RDONLY, O_WRONLY, O_RDWR, O_RDWR};
  // The two mode bits pick the access; with both set it is reading and writing. DenyWrite takes a
  // lock only if the access includes writing.
  const int access = accesses[mode & (FileMode::Write | FileMode::ReadWrite)];
  File file = OpenChecked(name, access);
  return access != O_RDONLY && (mode & FileMode::DenyWrite) ? Locked(std::move(file)) : std::move(file);
}

File File::Open(std::string_view name, FileInfo& info) {
  return OpenChecked(name, O_RDONLY, FileAttribute::Normal, &info);
}

File File::Create(std::string_view name, int attributes) {
  return OpenChecked(name, O_RDWR | O_CREAT | O_TRUNC, attributes);
}

File File::CreateNew(std::string_view name, int attributes) {
  // With O_EXCL an existing name, even a symbolic link, makes this fail with EEXIST.
  return OpenChecked(name, O_RDWR | O_CREAT | O_EXCL, attributes);
}

File File::Append(std::string_view name, int attributes) {
  // O_APPEND puts each write at the current end, even if another process has lengthened the file.
  return Locked(OpenChecked(name, O_WRONLY | O_CREAT | O_APPEND, attributes));
}

FileHandle File::Release() { return FileHandle(std::exchange(handle_, -1)); }

bool File::Close() {
  // The handle is given up first, so the destructor cannot close it again even if `close` fails.
  // Closing a borrowed or empty file succeeds and only forgets the handle.
  const FileHandle handle = Release();
  return Check(owned_ && handle >= 0 ? close(handle) : 0);
}

// NOLINTBEGIN(readability-make-member-function-const): these change the file
std::int64_t File::Read(std::span<char> buffer) {
  // One `read` may bring less than asked, as from a pipe: after 4 of 10 bytes the loop asks for
  // the other 6. So a count below the buffer's size means the end of the file. A failure gives -1
  // even if some bytes were already read.
  std::size_t filled = 0;
  fileError = 0;
  while (filled < buffer.size()) {
    const ssize_t count = TEMP_FAILURE_RETRY(read(handle_, buffer.data() + filled, buffer.size() - filled));
    if (!Check(count)) return -1;
    if (count == 0) break;
    filled += count;
  }
  return static_cast<std::int64_t>(filled);
}

std::optional<std::string> File::ReadToEnd() {
  // The size is taken once: a device such as /dev/zero, or a file that grows while it is read, has no end.
  const std::int64_t position = Seek(0, Origin::Current);
  const std::int64_t size = Size();
  // A pipe has no position, so it ends here.
  if (position < 0 || size < 0) return std::nullopt;
  // A position beyond the end gives an empty string.
  std::string content(std::max<std::int64_t>(size - position, 0), '\0');
  // A file that shrank meanwhile also gives nothing, with FError at 0.
  if (Read(content) != std::ssize(content)) return std::nullopt;
  return content;
}

std::size_t File::Write(std::string_view data) {
  // A count below the data's size is the sign of failure. What was written before it stays in the
  // file.
  std::size_t written = 0;
  fileError = 0;
  while (written < data.size()) {
    const ssize_t count = TEMP_FAILURE_RETRY(write(handle_, data.data() + written, data.size() - written));
    if (!Check(count)) break;
    written += count;
  }
  return written;
}

std::int64_t File::Seek(std::int64_t offset, Origin origin) {
  // The order must match the values of Origin; `at` throws for any value outside the table.
  constexpr std::array whence{SEEK_SET, SEEK_CUR, SEEK_END};
  const off_t position = lseek(handle_, offset, whence.at(static_cast<std::size_t>(origin)));
  return Check(position) ? position : -1;
}

bool File::SetModified(std::int64_t nanoseconds) {
  // The first entry is the access time, which UTIME_OMIT leaves as it is.
  const std::array<timespec, 2> times{
      {{0, UTIME_OMIT}, {nanoseconds / nanosecondsPerSecond, nanoseconds % nanosecondsPerSecond}}};
  return Check(futimens(handle_, times.data()));
}
// NOLINTEND(readability-make-member-function-const)

std::int64_t File::Size() const {
  const auto info = Info();
  return info ? info->size : -1;
}

std::optional<FileInfo> File::Info() const {
  Status status{};
  // A closed file has handle -1, so this fails with EBADF.
  return Check(fstat(handle_, &status)) ? std::optional(InfoFrom(status)) : std::nullopt;
}

std::optional<FileInfo> FInfo(std::string_view name) {
  Status status{};
  if (!Check(stat(CString(name).c_str(), &status))) return std::nullopt;
  FileInfo info = InfoFrom(status);
  const std::string_view last = name.substr(DirectoryLength(name));
  // A leading dot hides directories too, but "." and ".." do not count.
  info.isHidden |= last.starts_with('.') && last != "." && last != "..";
  return info;
}

bool FExists(std::string_view name) {
  const auto info = FInfo(name);
  return info && info->isPlain;
}

bool FErase(std::string_view name) { return Check(unlink(CString(name).c_str())); }

bool FRename(std::string_view from, std::string_view to) {
  return Check(rename(CString(from).c_str(), CString(to).c_str()));
}

bool FAttr(std::string_view name, int attributes) {
  const std::string path = CString(name);
  Status status{};
  // Starts from the present permissions, so leaving out ReadOnly does not bring write permission
  // back.
  return Check(stat(path.c_str(), &status)) &&
         Check(chmod(path.c_str(), WithAttributes(status.st_mode, attributes)));
}

std::optional<std::string> MemoRead(std::string_view name) {
  File file = File::Open(name);
  return file ? file.ReadToEnd() : std::nullopt;
}

bool CreateDir(std::string_view name) {
  const std::string path = CString(text::RTrim(name, "/"));
  // Ends the recursion: for "a/b/c" with only "a" present, "a/b/" is made first, and its parent
  // "a/" is found here.
  if (const auto info = FInfo(name)) return info->isDirectory || Fail(EEXIST);
  const std::size_t parentLength = DirectoryLength(path);
  if (parentLength > 0 && !CreateDir(path.substr(0, parentLength))) return false;
  // If another process made the directory in between, mkdir fails but the second look finds it,
  // and that counts as success.
  return Check(mkdir(path.c_str(), ACCESSPERMS)) || FInfo(name).value_or(FileInfo()).isDirectory;
}

bool ReplaceFile(std::string_view name, std::string_view content, int attributes) {
  const std::string path = CString(name);
  Status old{};
  // Called without Check, since a missing file is no failure here.
  const bool exists = stat(path.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return Fail(S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
  // Renaming needs rights to the directory only, so a write-protected file would be replaced
  // without this test.
  if (exists && !Check(faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS))) return false;

  const std::string scratch = ScratchNameBeside(path);
  // While an existing file is being replaced, the new content is for the owner only, until the old
  // permissions are applied.
  File file = File::CreateNew(scratch, exists ? FileAttribute::OwnerOnly : attributes);
  if (!file) return false;
  // The rename comes last and swaps the name in one step, so a reader opens either the old content
  // or the new. Permissions need the open handle, hence fchmod before Close.
  const bool replaced = file.Write(content) == content.size() &&
                        (!exists || Check(fchmod(file.Handle(), WithAttributes(old.st_mode, attributes)))) &&
                        file.Close() && FRename(scratch, path);
  // Plain `unlink` leaves the recorded reason for FError; FErase would overwrite it.
  if (!replaced) unlink(scratch.c_str());
  return replaced;
}

int FError() { return fileError; }

}  // namespace quorvel
