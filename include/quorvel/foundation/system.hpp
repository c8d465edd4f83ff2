#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/host/dll.hpp"

// Services of the operating system. Everything here is thread-safe, and nothing raises an error.

namespace quorvel {

/// The usual code pages; any other is given by its number.
struct CodePage {
  enum : int {
    Ansi = 0,  ///< Windows-1252.
    Utf8 = 65001,
  };
};

/// Does nothing: the functions below call the system directly, and work from load to exit.
constexpr void __KERNEL32INIT() {}

/// The code of the calling thread's last failed system operation: an `errno`, or a `WSA...` number.
int QVGETLASTERROR();

/// The system's text for such a code, ending with CR LF; "" if it has none.
std::string QVGETERRORSTRING(int code = QVGETLASTERROR());

/// The same, but the messages of `module` are searched first. WININET.DLL has some.
std::string QVFORMATMESSAGE(const Dll& module = {}, int code = QVGETLASTERROR());

/// The host name without its domain, as the first successful call found it; "" on failure.
std::string QVGETCOMPUTERNAME();

/// The directory for temporary files, ending with "/": `TEMP`, else `TMPDIR`, else the system's.
std::string QVGETTEMPPATH();

/// `text` in another code page, given by its Windows number. Bytes that are no character of the source
/// become U+FFFD, and a character that the target lacks becomes "?". "" for an unknown code page.
std::string QVCPCONVERT(std::string_view text, int from = CodePage::Ansi, int to = CodePage::Utf8);

/// `text` as UTF-16, little-endian and without a terminator; "" for an unknown code page.
std::string QVWCHAR(std::string_view text, int codePage = CodePage::Ansi);

/// A new random GUID: 8-4-4-4-12 hexadecimal digits in lower case. Nothing if the system has no randomness.
std::optional<std::string> QVCREATEGUID();

}  // namespace quorvel
