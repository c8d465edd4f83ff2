#include "platform/system.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/last_error.hpp"

namespace quorvel::platform {
namespace {

// A variable that holds no absolute path counts as unset.
std::string DirectoryFrom(const char* variable) {
  const char* value = secure_getenv(variable);
  return value && *value == '/' ? value : "";
}

std::string HomeDirectory() {
  if (std::string home = DirectoryFrom("HOME"); !home.empty()) return home;
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> texts{};
  getpwuid_r(geteuid(), &entry, texts.data(), texts.size(), &found);
  return found ? found->pw_dir : "";
}

}  // namespace

std::string HostName() {
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (gethostname(name.data(), name.size()) == 0) return name.data();
  SetLastError(errno);
  return {};
}

std::string ConfigDirectory() {
  if (const std::string base = DirectoryFrom("XDG_CONFIG_HOME"); !base.empty()) return base + "/quorvel/";
  const std::string home = HomeDirectory();
  return home.empty() ? home : home + "/.config/quorvel/";
}

}  // namespace quorvel::platform
