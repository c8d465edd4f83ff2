#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::detail {

/// `directory` without surrounding blanks and, unless that is empty, with a separator at its end.
std::string DirectoryPrefix(std::string_view directory);

/// The file that the unescaped `path` of a request names in `root`; nothing if it could lead out of that,
/// or has a name in it that begins with a point.
std::optional<std::string> FileOfPath(std::string_view root, std::string_view path);

}  // namespace quorvel::detail
