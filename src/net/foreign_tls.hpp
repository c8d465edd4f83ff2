#pragma once

#include <string>

#include "platform/tls_watch.hpp"

// What the internet service and the certificate store need from OpenSSL, which they do not know themselves.

namespace quorvel::detail {

/// A `platform::WatchHandshakes`.
void WatchHandshakes(void* sslContext, platform::TlsWatch& watch);

/// The subject of the first certificate in a PEM file, as UTF-8; "" if it holds none.
std::string CertificateSubject(const std::string& fileName);

}  // namespace quorvel::detail
