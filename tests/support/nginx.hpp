#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/certificates.hpp"
#include "support/files.hpp"
#include "support/peer.hpp"
#include "support/process.hpp"

namespace quorvel::test {

/// nginx on 127.0.0.1, as a single process. Each of its three ports serves:
///
///     /...           the files in `root`; PUT writes them
///     /private/...   the same, for "user" with the password "secret"
///     /subject       the subject of the client's certificate
///     /connection    the serial number of the connection
///     /moved?URL     a redirect to that URL
///     /brief/...     the files, also to POST, on a connection that is then kept idle for one second only
///     /limited/...   the files, for bodies of up to 64 KiB, and 413 beyond
class Nginx {
 public:
  Nginx() : Nginx(std::nullopt) {}
  /// Presents other credentials than `certificates.server`.
  explicit Nginx(const std::optional<Credentials>& presented);

  std::string Url(std::string_view path) const { return UrlOf("http", port_, path); }
  std::string SecureUrl(std::string_view path) const { return UrlOf("https", securePort_, path); }
  /// Demands a client certificate from `certificates.ca`.
  std::string MutualUrl(std::string_view path) const { return UrlOf("https", mutualPort_, path); }

  const Certificates certificates;
  const TempDir root;

 private:
  static std::string UrlOf(std::string_view scheme, int port, std::string_view path);
  Command Configure(const Credentials& presented) const;

  TempDir dir_;
  int port_ = ReservePort();
  int securePort_ = ReservePort();
  int mutualPort_ = ReservePort();
  Process process_;
};

}  // namespace quorvel::test
