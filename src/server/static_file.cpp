#include "server/static_file.hpp"

#include <cerrno>
#include <string>
#include <utility>

#include "quorvel/foundation/compression.hpp"
#include "quorvel/foundation/files.hpp"
#include "quorvel/host/text.hpp"

namespace quorvel::detail {
namespace {

constexpr std::int64_t largestToCompress = 9999999;

std::size_t BaseNameOffset(std::string_view name) { return name.rfind('/') + 1; }

std::optional<StaticFile> OpenPlainFile(std::string_view name) {
  StaticFile opened;
  opened.file = File::Open(name, opened.info);
  if (!opened.file || !opened.info.isPlain) return std::nullopt;
  return opened;
}

// The copy gets the time of its source's last change, so any later one shows, also one that brings back a
// file with an older date. But file times are coarse: a source from the very tick in which the copy was begun
// can change again and keep its time. Such a copy is made to look older, and the next request renews it.
bool FillCopy(File& copy, StaticFile& source, int level) {
  const auto begun = copy.Info();
  if (!begun || !begun->isHidden) return false;  // some file systems cannot hide a file
  const auto content = source.file.ReadToEnd();
  source.file.Seek(0);
  const auto compressed = content ? QVZCOMPRESS(*content, level) : std::nullopt;
  if (!compressed || copy.Write(*compressed) != compressed->size()) return false;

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

  auto copy = OpenPlainFile(copyName);
  const bool nameIsTaken = copy ? !copy->info.isHidden : FError() != ENOENT;
  if (nameIsTaken) return std::nullopt;
  if (copy && copy->info.modifiedNanoseconds >= source.info.changedNanoseconds) return copy;
  return source.info.size <= largestToCompress ? MakeCopy(copyName, source, level) : std::nullopt;
}

}  // namespace quorvel::detail
