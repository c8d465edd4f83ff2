#pragma once

#include "net/openssl.hpp"

namespace quorvel::openssl {

/// Does what `SSL_CTX_set_default_verify_paths` does, but parses the system's bundle of certificates, which
/// takes far longer than a handshake, only when it has changed. Thread-safe.
bool TrustSystemStore(SSL_CTX* context);

}  // namespace quorvel::openssl
