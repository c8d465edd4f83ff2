#include "server/static_file.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "quorvel/foundation/compression.hpp"
#include "quorvel/foundation/files.hpp"
#include "quorvel/host/text.hpp"

#include "platform/immortal.hpp"
#include "platform/zlib.hpp"

namespace quorvel::detail {
namespace {

constexpr std::int64_t largestToCompress = 9999999;
constexpr std::size_t pieceSize = 65536;

std::size_t BaseNameOffset(std::string_view name) { return name.rfind('/') + 1; }

std::optional<StaticFile> OpenPlainFile(std::string_view name) {
  StaticFile opened;
  opened.file = File::Open(name, opened.info);
  if (!opened.file || !opened.info.isPlain) return std::nullopt;
  return opened;
}

// The copy by that name if it is as new as `source`. `nameIsTaken` is set if the name belongs to what cannot
// be a copy: a visible file, or one that cannot be opened for another reason than that it is missing.
std::optional<StaticFile> OpenCurrentCopy(const std::string& copyName, const StaticFile& source,
                                          bool& nameIsTaken) {
  auto copy = OpenPlainFile(copyName);
  nameIsTaken = copy ? !copy->info.isHidden : FError() != ENOENT;
  if (nameIsTaken || !copy || copy->info.modifiedNanoseconds < source.info.changedNanoseconds) {
    return std::nullopt;
  }
  return copy;
}

// Writes the "deflate" form of the first `size` bytes of `source` to `copy`, a piece at a time, so that a
// file costs the same memory whatever its size. A file that grows meanwhile is not followed: that could go on
// for as long as somebody writes to it, while other requests wait for the copy.
bool WriteCompressed(StaticFile& source, File& copy, int level) {
  if (!__ZLIBINIT()) return false;
  platform::zlib::Deflater deflater(level, true);
  std::string piece(pieceSize, '\0');
  std::string stream;
  for (std::int64_t left = source.info.size;;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(left, pieceSize));
    const std::int64_t count = wanted > 0 ? source.file.Read(std::span(piece).first(wanted)) : 0;
    if (count < 0) return false;
    left -= count;
    const bool finish = count == 0 || left == 0;
    stream.clear();
    if (deflater.Add(std::string_view(piece).substr(0, count), finish, stream) != ZlibResult::Ok ||
        copy.Write(stream) != stream.size()) {
      return false;
    }
    if (finish) return true;
  }
}

// The copy gets the time of its source's last change, so any later one shows, also one that brings back a
// file with an older date. But file times are coarse: a source from the very tick in which the copy was begun
// can change again and keep its time. Such a copy is made to look older, and the next request renews it; the
// requests that waited for it are still served it (`AwaitedCopy`).
bool FillCopy(File& copy, StaticFile& source, int level) {
  const auto begun = copy.Info();
  if (!begun || !begun->isHidden) return false;  // some file systems cannot hide a file
  const bool written = WriteCompressed(source, copy, level);
  source.file.Seek(0);
  if (!written) return false;

  const std::int64_t changed = source.info.changedNanoseconds;
  const bool mayChangeUnseen = changed == begun->changedNanoseconds;
  return copy.SetModified(mayChangeUnseen ? changed - 1 : changed);
}

std::optional<StaticFile> MakeCopy(std::string_view copyName, StaticFile& source, int level) {
  File copy;
  const std::string_view directory = copyName.substr(0, BaseNameOffset(copyName));
  const std::string draft = QVUNIQUEFILE(directory, ".", ".tmp", FileAttribute::Hidden, &copy);
  if (draft.empty()) return std::nullopt;
  if (FillCopy(copy, source, level) && FRename(draft, copyName)) return OpenPlainFile(copyName);
  FErase(draft);
  return std::nullopt;
}

// How a request's making of a copy ended, for those that waited for it.
struct CopyMaking {
  bool ended = false;
  std::optional<FileInfo> source;  // what the source was when the copy was made of it; nothing if it was not
};

// The copies that requests are making now. One request makes a copy; the others that want it wait for that
// one, which costs them less than making it too.
class CopiesInMaking {
 public:
  // Nothing if the caller is to make the copy, and then to call `End`. Otherwise how another's making of it
  // ended, once it has.
  std::optional<CopyMaking> BeginOrAwait(const std::string& copyName) {
    std::unique_lock lock(mutex_);
    const auto [entry, isNew] = making_.try_emplace(copyName, std::make_shared<CopyMaking>());
    if (isNew) return std::nullopt;
    const std::shared_ptr<CopyMaking> making = entry->second;
    ended_.wait(lock, [&] { return making->ended; });
    return *making;
  }

  void End(const std::string& copyName, const std::optional<FileInfo>& source) {
    {
      const std::lock_guard lock(mutex_);
      const auto entry = making_.find(copyName);
      *entry->second = {.ended = true, .source = source};
      making_.erase(entry);
    }
    ended_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::string, std::shared_ptr<CopyMaking>> making_;
};

CopiesInMaking& InMaking() {
  static Immortal<CopiesInMaking> copies;
  return *copies;
}

bool IsSameVersion(const FileInfo& one, const FileInfo& other) {
  return one.changedNanoseconds == other.changedNanoseconds && one.inode == other.inode &&
         one.size == other.size;
}

// The copy that another request made while this one waited for it. It serves this request as it serves its
// maker, also when it is stamped older, unless this request's file is no longer the one it was made of.
std::optional<StaticFile> AwaitedCopy(const std::string& copyName, const StaticFile& source,
                                      const CopyMaking& making) {
  bool nameIsTaken = false;
  if (!making.source || !IsSameVersion(*making.source, source.info)) {
    return OpenCurrentCopy(copyName, source, nameIsTaken);
  }
  auto copy = OpenPlainFile(copyName);
  if (!copy || !copy->info.isHidden) return std::nullopt;
  return copy;
}

// Makes the copy unless another request does so already; then it waits for that one's. A request may spell a
// path with empty and "." steps, and each spelling is the same copy.
std::optional<StaticFile> MakeOrAwaitCopy(const std::string& copyName, StaticFile& source, int level) {
  const std::string key = std::filesystem::path(copyName).lexically_normal().native();
  if (const auto making = InMaking().BeginOrAwait(key)) return AwaitedCopy(copyName, source, *making);
  std::optional<FileInfo> madeOf;
  struct Ending {
    const std::string& key;
    const std::optional<FileInfo>& madeOf;
    ~Ending() { InMaking().End(key, madeOf); }
  } const ending{key, madeOf};
  // Another may have made it between the first look and now.
  bool nameIsTaken = false;
  if (auto copy = OpenCurrentCopy(copyName, source, nameIsTaken); copy || nameIsTaken) return copy;
  auto copy = MakeCopy(copyName, source, level);
  if (copy) madeOf = source.info;
  return copy;
}

}  // namespace

std::optional<StaticFile> OpenPublicFile(std::string_view name) {
  if (name.find_first_of("*?") != std::string_view::npos) return std::nullopt;
  if (name.substr(BaseNameOffset(name)).starts_with('.')) return std::nullopt;
  auto opened = OpenPlainFile(name);
  if (opened && opened->info.isHidden) return std::nullopt;
  return opened;
}

std::optional<StaticFile> OpenCompressedCopy(std::string_view name, StaticFile& source,
                                             std::string_view prefix, int level) {
  if (prefix.empty()) return std::nullopt;
  const std::size_t base = BaseNameOffset(name);
  const std::string copyName = text::Concat(name.substr(0, base), prefix, name.substr(base));

  bool nameIsTaken = false;
  if (auto copy = OpenCurrentCopy(copyName, source, nameIsTaken); copy || nameIsTaken) return copy;
  if (source.info.size > largestToCompress) return std::nullopt;
  return MakeOrAwaitCopy(copyName, source, level);
}

}  // namespace quorvel::detail
