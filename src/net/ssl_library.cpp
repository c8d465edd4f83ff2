#include "quorvel/net/ssl_library.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/foundation/binder.hpp"
#include "quorvel/foundation/errors.hpp"

#include "foundation/tls_texts.hpp"
#include "net/openssl.hpp"
#include "platform/immortal.hpp"

namespace quorvel {
namespace {

// OpenSSL would free its tables when the process exits, under the feet of servers that still run. Only the
// first call into OpenSSL can forbid that, so this one is made when the library is loaded. It reads no
// configuration and loads no algorithm.
[[maybe_unused]] const int keptAtExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);

// OpenSSL is linked, so its functions need no templates: holding the two libraries is all there is to it.
struct Libraries {
  Dll ssl;
  Dll crypto;
};

struct TlsBinding {
  std::mutex mutex;
  std::atomic<bool> isBound = false;
  Libraries libraries;
  std::vector<std::string> versions;
};

TlsBinding& TheTlsBinding() {
  static Immortal<TlsBinding> binding;
  return *binding;
}

std::optional<Libraries> LoadLibraries() {
  const auto load = [](std::string_view fileName, Dll& library, bool raise) {
    std::vector<CallTemplate> none;
    return __DLLLOAD(fileName, {}, none, library, raise);
  };
  Libraries loaded;
  const bool hasSsl = load("SSLEAY32.DLL", loaded.ssl, false) || load("LIBSSL32.DLL", loaded.ssl, false) ||
                      load("SSLEAY32.DLL", loaded.ssl, true);
  if (!hasSsl || !load("LIBEAY32.DLL", loaded.crypto, true)) return std::nullopt;
  return loaded;
}

void Install(Libraries libraries) {
  TlsBinding& binding = TheTlsBinding();
  const std::lock_guard lock(binding.mutex);
  binding.libraries = std::move(libraries);
  // OpenSSL has no text for its options, and says "not available".
  constexpr int options = -1;
  constexpr std::array kinds{OPENSSL_VERSION,  options,          OPENSSL_CFLAGS,
                             OPENSSL_BUILT_ON, OPENSSL_PLATFORM, OPENSSL_DIR};
  binding.versions.clear();
  for (const int kind : kinds) binding.versions.emplace_back(OpenSSL_version(kind));
  detail::SetTlsVersions(Array(binding.versions.begin(), binding.versions.end()));
  detail::SetTlsErrorText(QVSSLGETERRORSTRING);
  binding.isBound = true;
}

}  // namespace

std::vector<std::string> openssl::VersionTexts() {
  TlsBinding& binding = TheTlsBinding();
  const std::lock_guard lock(binding.mutex);
  return binding.versions;
}

// No lock is held while an error block may run. Threads that bind at once each do all of it, to one effect.
bool __SSLINIT() {
  if (TheTlsBinding().isBound) return true;
  auto libraries = LoadLibraries();
  if (!libraries) return false;
  if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1) {
    __RAISEERROR(LibraryError::SslInit, "Unable to initialize SSL library", "SSLInit");
    return false;
  }
  Install(std::move(*libraries));
  return true;
}

void __SSLCLOSE() {
  TlsBinding& binding = TheTlsBinding();
  const std::lock_guard lock(binding.mutex);
  binding.isBound = false;
  detail::SetTlsErrorText(nullptr);
  binding.libraries = {};
}

bool QVSSLAVAILABLE(bool /*ignored*/, bool usesOpenSSL) {
  if (!usesOpenSSL) return true;
  // A thread that asks while another is still binding must not be told no, so the flag is set afterwards.
  static std::atomic<bool> asked = false;
  if (asked) return TheTlsBinding().isBound;
  try {
    __SSLINIT();
  } catch (...) {
    asked = true;
    throw;
  }
  asked = true;
  return TheTlsBinding().isBound;
}

std::int64_t QVSSLGETLASTERROR() { return static_cast<std::int64_t>(ERR_get_error()); }

std::string QVSSLGETERRORSTRING(std::optional<std::int64_t> code) {
  const std::int64_t number = code ? *code : QVSSLGETLASTERROR();
  if (!TheTlsBinding().isBound) return "Error code (" + std::to_string(number) + ")";
  std::array<char, 256> text{};
  // The codes of system errors have bit 31 set, and are negative once they have been through an `int`.
  ERR_error_string_n(static_cast<std::uint32_t>(number), text.data(), text.size());
  return text.data();
}

void QVSSLFREEERRORQUEUE() { ERR_clear_error(); }

int QVSSLGETSTATE(const SSL* session) { return session != nullptr ? SSL_get_state(session) : 0; }

std::string QVSSLGETSTATESTRING(const SSL* session) {
  return session != nullptr ? SSL_state_string_long(session) : "";
}

}  // namespace quorvel
