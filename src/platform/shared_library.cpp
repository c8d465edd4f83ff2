#include "platform/shared_library.hpp"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string>

#include "platform/last_error.hpp"

namespace quorvel::platform {
namespace {

struct Counterpart {
  std::string_view windowsName;
  const char* systemName;
  std::atomic<bool> missing = false;
};

Counterpart* FindCounterpart(std::string_view name) {
  constexpr const char* libc = "libc.so.6";
  constexpr const char* libssl = "libssl.so.3";
  constexpr const char* libcrypto = "libcrypto.so.3";
  constexpr const char* libz = "libz.so.1";
  static constinit std::array<Counterpart, 12> counterparts{{
      {"WS2_32.DLL", libc},
      {"KERNEL32.DLL", libc},
      {"ADVAPI32.DLL", libc},
      {"RPCRT4.DLL", libc},
      {"USER32.DLL", libc},
      {"SSLEAY32.DLL", libssl},
      {"LIBSSL32.DLL", libssl},
      {"LIBEAY32.DLL", libcrypto},
      {"CRYPT32.DLL", libcrypto},
      {"WININET.DLL", "libcurl.so.4"},
      {"ZLIB1.DLL", libz},
      {"ZLIB.DLL", libz},
  }};
  for (Counterpart& entry : counterparts) {
    if (entry.windowsName.size() == name.size() &&
        strncasecmp(entry.windowsName.data(), name.data(), name.size()) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

// The loader takes an empty name for the program itself, and would cut a name at a NUL.
bool IsName(std::string_view name) { return !name.empty() && name.find('\0') == std::string_view::npos; }

}  // namespace

std::shared_ptr<void> OpenLibrary(std::string_view fileName) {
  const Counterpart* counterpart = FindCounterpart(fileName);
  if (!IsName(fileName) || (counterpart && counterpart->missing)) {
    SetLastError(ENOENT);
    return nullptr;
  }
  const std::string name(counterpart ? counterpart->systemName : fileName);
  // The code stays mapped after its release: at exit, other threads may still be inside it.
  if (void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) return {library, dlclose};
  // The loader tells its reason as a text only.
  SetLastError(access(name.c_str(), F_OK) == 0 ? ENOEXEC : ENOENT);
  return nullptr;
}

void* FindSymbol(void* library, std::string_view name) {
  return IsName(name) ? dlsym(library, std::string(name).c_str()) : nullptr;
}

void SetLibraryMissing(std::string_view fileName, bool missing) {
  if (Counterpart* counterpart = FindCounterpart(fileName)) counterpart->missing = missing;
}

}  // namespace quorvel::platform
