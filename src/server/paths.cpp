#include "server/paths.hpp"

#include "quorvel/host/text.hpp"

namespace quorvel::detail {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool GoesUp(std::string_view path) {
  return text::Contains(path, "../") || text::Contains(path, "..\\") || path == ".." ||
         path.ends_with("/..") || path.ends_with("\\..");
}

// ".well-known" is meant to be public (RFC 8615).
bool HasHiddenName(std::string_view path) {
  while (!path.empty()) {
    const text::Halves step = text::Cut(path, "/");
    if (step.before.starts_with('.') && step.before != "." && step.before != ".well-known") return true;
    path = step.after;
  }
  return false;
}

}  // namespace

std::string DirectoryPrefix(std::string_view directory) {
  std::string prefix(text::Trim(directory));
  if (!prefix.empty() && !IsSeparator(prefix.back())) prefix += '/';
  return prefix;
}

// Empty steps name nothing, so all the separators in front go: what is left is a name inside `root`, also
// when `root` is empty and stands for the working folder.
std::optional<std::string> FileOfPath(std::string_view root, std::string_view path) {
  while (!path.empty() && IsSeparator(path.front())) path.remove_prefix(1);
  if (GoesUp(path) || HasHiddenName(path) || path.find('\0') != std::string_view::npos) return std::nullopt;
  return text::Concat(root, path);
}

}  // namespace quorvel::detail
