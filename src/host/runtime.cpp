#include "quorvel/host/runtime.hpp"

#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "quorvel/host/error.hpp"
#include "quorvel/host/text.hpp"

namespace quorvel {

std::string AppName(bool fullPath) {
  std::array<char, PATH_MAX> buffer{};
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  const std::string path = length > 0 ? std::string(buffer.data(), length) : program_invocation_name;
  return fullPath ? path : path.substr(path.rfind('/') + 1);
}

std::string Os() {
  utsname system{};
  return uname(&system) == 0 ? text::Concat(system.sysname, " ", system.release) : "Linux";
}

std::string_view RuntimeVersion(int field) {
  constexpr std::array<std::string_view, 3> fields{"2", "00", "1"};
  return field >= 1 && field <= std::ssize(fields) ? fields[field - 1] : "";
}

std::optional<std::string> GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t filled = 0; filled < count;) {
    const ssize_t got = TEMP_FAILURE_RETRY(getrandom(bytes.data() + filled, count - filled, 0));
    if (got < 0) throw RuntimeError(BaseError(DosErrorMessage(errno), "RandomBytes"));
    filled += got;
  }
  return bytes;
}

}  // namespace quorvel
