#pragma once

#include <optional>
#include <string_view>

#include "quorvel/host/file.hpp"

namespace quorvel::detail {

/// A plain file, open for reading at its start.
struct StaticFile {
  File file;
  FileInfo info;
};

/// Nothing unless `name` is a plain, readable file that is not hidden and has no wildcard in it.
std::optional<StaticFile> OpenPublicFile(std::string_view name);

/// The "deflate" copy of `source`, which has the name `name`: a hidden file beside it, with `prefix` in front
/// of its name. It is made if it is missing or older than the last change of `source`. Nothing if that is
/// impossible, if the source is too large, or if anything but a hidden file has that name. Any number of
/// threads may ask for the same copy: one makes it, a piece at a time, and the others wait for it.
std::optional<StaticFile> OpenCompressedCopy(std::string_view name, StaticFile& source,
                                             std::string_view prefix, int level);

}  // namespace quorvel::detail
