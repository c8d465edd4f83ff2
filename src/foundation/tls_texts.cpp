#include "foundation/tls_texts.hpp"

#include <atomic>

#include "platform/guarded.hpp"
#include "platform/immortal.hpp"

namespace quorvel::detail {
namespace {

constinit std::atomic<TlsErrorText> errorText = nullptr;

Guarded<Array>& Versions() {
  static Immortal<Guarded<Array>> versions;
  return *versions;
}

}  // namespace

void SetTlsErrorText(TlsErrorText function) { errorText = function; }
TlsErrorText BoundTlsErrorText() { return errorText; }

void SetTlsVersions(Array texts) { Versions().Set(std::move(texts)); }
Array TlsVersions() { return Versions().Get(); }

}  // namespace quorvel::detail
