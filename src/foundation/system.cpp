#include "quorvel/foundation/system.hpp"

#include <cstdio>

#include "quorvel/foundation/hex.hpp"
#include "quorvel/host/error.hpp"
#include "quorvel/host/runtime.hpp"
#include "quorvel/host/text.hpp"

#include "foundation/socket_error_table.hpp"
#include "platform/code_page.hpp"
#include "platform/guarded.hpp"
#include "platform/immortal.hpp"
#include "platform/internet.hpp"
#include "platform/last_error.hpp"
#include "platform/system.hpp"

namespace quorvel {
namespace {

std::string AsMessage(std::string_view text) { return text.empty() ? "" : text::Concat(text, text::crlf); }

}  // namespace

int QVGETLASTERROR() { return platform::LastError(); }

std::string QVGETERRORSTRING(int code) {
  if (const auto listed = detail::ListedErrorText(code)) return AsMessage(*listed);
  return AsMessage(DosErrorMessage(code));
}

std::string QVFORMATMESSAGE(const Dll& module, int code) {
  const bool isWinInet = text::EqualsNoCase(module.FileName(), "WININET.DLL");
  const std::string_view own = isWinInet ? platform::InternetErrorText(code) : "";
  return own.empty() ? QVGETERRORSTRING(code) : AsMessage(own);
}

std::string QVGETCOMPUTERNAME() {
  static Immortal<Guarded<std::string>> cache;
  return cache->With([](std::string& name) {
    if (name.empty()) name = text::Cut(platform::HostName(), ".").before;
    return name;
  });
}

std::string QVGETTEMPPATH() {
  std::string path = GetEnv("TEMP").value_or("");
  if (path.empty()) path = GetEnv("TMPDIR").value_or("");
  if (path.empty()) path = P_tmpdir;
  if (!path.ends_with('/')) path += '/';
  return path;
}

std::string QVCPCONVERT(std::string_view text, int from, int to) {
  return platform::ConvertCodePage(text, from, to);
}

std::string QVWCHAR(std::string_view text, int codePage) {
  return platform::ConvertCodePage(text, codePage, platform::utf16CodePage);
}

std::optional<std::string> QVCREATEGUID() {
  std::string bytes;
  try {
    bytes = RandomBytes(16);
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
  // The marks of a random UUID (RFC 4122, section 4.4).
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);

  std::string guid;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (at == 4 || at == 6 || at == 8 || at == 10) guid += '-';
    guid += ByteToHex(bytes[at]);
  }
  return text::Lower(guid);
}

}  // namespace quorvel
