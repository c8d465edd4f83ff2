#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/host/class.hpp"
#include "quorvel/host/value.hpp"

struct evp_pkey_st;
struct ssl_ctx_st;
struct x509_st;

namespace quorvel {

/// The protocol and role of a context; a name without "Client" or "Server" takes either role. The SSL methods
/// all negotiate the best TLS version that both ends have, from TLS 1.2 on, and never SSL 2 or 3. The others
/// pin their version, which the system's security level may forbid.
struct SSLMethod {
  enum : int {
    SSLv2 = 1,
    SSLv2Client = 2,
    SSLv2Server = 3,
    SSLv23 = 4,
    SSLv23Client = 5,
    SSLv23Server = 6,
    SSLv3 = 7,
    SSLv3Client = 8,
    SSLv3Server = 9,
    TLSv1 = 10,
    TLSv1Client = 11,
    TLSv1Server = 12,
    TLSv11 = 13,
    TLSv11Client = 14,
    TLSv11Server = 15,
    TLSv12 = 16,
    TLSv12Client = 17,
    TLSv12Server = 18,
    DTLSv1 = 19,
    DTLSv1Client = 20,
    DTLSv1Server = 21,

    /// The usual choices.
    Client = SSLv23Client,
    Server = SSLv23Server,
  };
};

/// Modes of `SetVerify`; they can be added up.
struct SSLVerify {
  enum : int { None = 0, Peer = 1, FailIfNoPeerCertificate = 2, ClientOnce = 4 };
};

/// The forms of a file for `UseCertificateFile`.
struct SSLFileType {
  enum : int { PEM = 1, DER = 2 };
};

/// The credentials, trusted certificates and other settings from which sockets make their TLS sessions. A new
/// context does not verify its peer: see `SetVerify` and `VerifyingClientContext`.
///
/// Set it up on one thread; any number of threads may then make sessions from it, and any may `Destroy` it.
/// A method that returns false leaves the reason to `QVSSLGETERRORSTRING`. Without a `Handle`, every method
/// does nothing and gives false or 0.
class qvSSLContext : public virtual Object {
 public:
  static constexpr std::string_view defaultCipherList = "ALL:!ADH:!LOW:!EXP:!MD5:!eNULL:@STRENGTH";
  static constexpr int prime256v1 = 415;

  /// Binds OpenSSL.
  static void initClass();
  /// OpenSSL's version, options, compiler flags, build date, platform and directory; empty if it was never
  /// bound.
  static std::vector<std::string> Version();

  /// `method` is an `SSLMethod`. Raises error 751 if there can be no such context, and then has no `Handle`.
  explicit qvSSLContext(int method = SSLMethod::SSLv3);
  ~qvSSLContext() override;

  /// Starts afresh, as the constructor does.
  qvSSLContext& Init(int method = SSLMethod::SSLv3);
  /// Gives up the OpenSSL context and the password. Sessions that were made from it live on.
  qvSSLContext& Destroy();

  /// The `SSL_CTX`; null after a failed `Init` and after `Destroy`.
  ssl_ctx_st* Handle() const { return SharedHandle().get(); }
  /// The same, valid for as long as it is held, whatever other threads do.
  std::shared_ptr<ssl_ctx_st> SharedHandle() const;
  /// Nothing when there is no `Handle`.
  std::optional<int> ConnectMethod() const;
  /// True for the methods that take the server's role only.
  bool isServer() const;
  /// The thread that ran `Init`.
  int ThreadID() const;

  /// Takes the certificate and key from a PKCS#12 file, and with `withChain` its other certificates as the
  /// chain that is sent along.
  bool UsePKCS12File(std::string_view fileName, std::string_view password = {}, bool withChain = false);
  /// The caller keeps its own reference.
  bool UseCertificate(x509_st* certificate);
  bool UseCertificateFile(std::string_view fileName, int fileType = SSLFileType::PEM);
  /// A PEM file with the certificate first and its chain behind it.
  bool UseCertificateChainFile(std::string_view fileName);
  /// The password of encrypted keys that are loaded afterwards. Without one they fail to load: nobody is
  /// asked on the terminal.
  qvSSLContext& SetDefaultPassword(std::string_view password);
  /// The caller keeps its own reference.
  bool UsePrivateKey(evp_pkey_st* key);
  /// PEM only.
  bool UsePrivateKeyFile(std::string_view fileName);
  /// True if the key belongs to the certificate.
  bool CheckPrivateKey() const;

  /// The ciphers for TLS 1.2 and earlier. A context that never calls this has OpenSSL's own list.
  bool SetCipherList(std::string_view cipherList = defaultCipherList);

  /// Trusts the certificates of a PEM file, of a directory with hashed names, or of both; "" leaves one out.
  bool LoadVerifyLocations(std::string_view caFile, std::string_view caDirectory = {});
  /// Trusts what the system trusts, or what `SSL_CERT_FILE` and `SSL_CERT_DIR` name.
  bool SetDefaultVerifyPaths();
  /// `mode` is made of `SSLVerify` flags. A client that verifies its peer also checks the peer's name.
  qvSSLContext& SetVerify(int mode);
  qvSSLContext& SetVerifyDepth(int depth);
  int GetVerifyDepth() const;

  /// Offers OpenSSL a new temporary RSA key. Only export ciphers used one, so OpenSSL 3 answers false.
  bool GenerateRSAKey(int bits = 1024);
  /// Takes Diffie-Hellman parameters from a PEM file, unless they fail OpenSSL's check.
  bool LoadDHParams(std::string_view fileName);
  /// Exchanges keys on this curve, given by its OpenSSL number. A server method starts with the default.
  bool SetECDHCurve(int curve = prime256v1);

  /// `SSL_CTX_ctrl` with 0 as its numeric parameter. Command 32 gives the options.
  std::int64_t SetCTRL(int command, void* argument = nullptr);
  /// Each setter adds `bits` and returns the new set.
  std::int64_t SetMode(std::int64_t bits);
  std::int64_t GetMode() const;
  std::uint64_t SetOptions(std::uint64_t bits);
  std::uint64_t GetOptions() const;

  /// Free for the application.
  Value Cargo;

 private:
  struct State;

  std::shared_ptr<State> Current() const;

  mutable std::mutex mutex_;
  std::shared_ptr<State> state_;
  int threadID_ = 0;
};

inline Class<qvSSLContext> QVSSLCONTEXT() { return ClassOf<qvSSLContext>(); }

/// A new `SSLMethod::Client` context that verifies the server against the system's trust store: what the
/// library's clients use when they are given none. Never null; it has no `Handle` if `Init` failed.
std::shared_ptr<qvSSLContext> VerifyingClientContext();

}  // namespace quorvel
