#include "quorvel/foundation/files.hpp"

#include <atomic>
#include <cerrno>
#include <mutex>

#include "quorvel/foundation/error_log.hpp"
#include "quorvel/foundation/hex.hpp"
#include "quorvel/foundation/system.hpp"
#include "quorvel/host/text.hpp"

#include "platform/immortal.hpp"

namespace quorvel {
namespace {

constexpr int saveAttempts = 10;
constexpr Hundredths savePause = 20;

/// True for a failure that may be gone in a moment.
bool IsPassing(int error) {
  return error == EWOULDBLOCK || error == EBUSY || error == ETXTBSY || error == EMFILE || error == ENFILE;
}

/// Opens `name` for appending, locked against other processes, after moving a full file to its backup. Only
/// the holder of a file's lock renames it, so two writers cannot rotate it twice.
File OpenRotated(const std::string& name, std::int64_t rotationSize, int attributes) {
  for (;;) {
    File file = File::Append(name, attributes);
    if (!file) return file;
    const auto opened = file.Info();
    if (!opened || !opened->isPlain || rotationSize <= 0 || opened->size < rotationSize) return file;
    const auto named = FInfo(name);
    const bool rotatedByAnother = !named || named->inode != opened->inode;
    if (!rotatedByAnother && !FRename(name, name + "~")) return file;
  }
}

bool AppendLine(const std::string& name, std::string_view text, std::int64_t rotationSize, int attributes) {
  const std::string line = text::Concat(text, text::crlf);
  // The threads of this process queue here, so that they do not use up their attempts on each other.
  static Immortal<std::mutex> appending;
  const std::lock_guard lock(*appending);
  File file = OpenRotated(name, rotationSize, attributes);
  return file && file.Write(line) == line.size() && file.Close();
}

}  // namespace

bool QVSAVETOFILE(std::string_view text, std::optional<std::string_view> fileName, bool append,
                  std::int64_t rotationSize, int attributes) {
  if (text.empty()) return false;
  const std::string name = fileName ? std::string(*fileName) : ErrorLogFile();
  for (int attempt = 1;; ++attempt) {
    if (append ? AppendLine(name, text, rotationSize, attributes) : ReplaceFile(name, text, attributes)) {
      return true;
    }
    if (attempt == saveAttempts || !IsPassing(FError())) return false;
    Sleep(savePause);
  }
}

std::string QVUNIQUEFILE(std::optional<std::string_view> directory, std::string_view prefix,
                         std::string_view extension, int attributes, File* handle) {
  constexpr unsigned counterValues = 255;
  constexpr std::int64_t clockValues = 9999;
  static constinit std::atomic<std::uint64_t> counter = 0;

  std::string stem = directory ? std::string(*directory) : QVGETTEMPPATH();
  if (!stem.empty() && !stem.ends_with('/')) stem += '/';
  stem += text::Concat(prefix, ByteToHex(static_cast<unsigned char>(++counter % counterValues)));

  // A name that is taken is followed by the next, without waiting for the clock to get there.
  const auto now = static_cast<std::int64_t>(Seconds() * 100);
  for (std::int64_t time = now; time < now + clockValues; ++time) {
    std::string name = text::Concat(stem, text::StrZero(time % clockValues, 5), extension);
    if (File file = File::CreateNew(name, attributes | FileAttribute::OwnerOnly)) {
      if (handle) *handle = std::move(file);
      return name;
    }
    if (FError() != EEXIST) break;
  }
  return {};
}

}  // namespace quorvel
