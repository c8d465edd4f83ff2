#include "quorvel/foundation/files.hpp"

#include <atomic>
#include <cerrno>
#include <mutex>

#include "quorvel/foundation/error_log.hpp"
#include "quorvel/foundation/hex.hpp"
#include "quorvel/foundation/system.hpp"
#include "quorvel/host/text.hpp"

#include "foundation/file_retry.hpp"
#include "platform/immortal.hpp"

namespace quorvel {
namespace {

// Moves a full file, whose lock the caller holds, to its backup. True if it has lost its name, be it to an
// earlier holder of the lock: so two writers cannot rotate it twice.
bool RotateIfFull(const File& file, const std::string& name, std::int64_t rotationSize) {
  const auto opened = rotationSize > 0 ? file.Info() : std::nullopt;
  if (!opened || !opened->isPlain || opened->size < rotationSize) return false;
  if (const auto named = FInfo(name); !named || named->inode != opened->inode) return true;
  const std::string backup = name + "~";
  FErase(backup);  // renaming does nothing if both names are links to one file
  return FRename(name, backup);
}

// Opens `name` for appending, locked against other processes. The rounds are counted because some file
// systems give a file no lasting number, and it then seems to be rotated for ever.
File OpenRotated(const std::string& name, std::int64_t rotationSize, int attributes) {
  constexpr int maxRounds = 10;
  File file = File::Append(name, attributes);
  for (int round = 0; round < maxRounds && file && RotateIfFull(file, name, rotationSize); ++round) {
    file.Close();
    file = File::Append(name, attributes);
  }
  return file;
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
  return detail::RetryWhileBusy([&] {
    return append ? AppendLine(name, text, rotationSize, attributes) : ReplaceFile(name, text, attributes);
  });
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
