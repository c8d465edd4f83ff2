/*
 * Makes a throwaway certificate authority and the certificates it issues, and builds contexts that
 * present or trust them. An identity is a fresh key with its certificate; it is issued and signed
 * in memory, then saved as two PEM files that the contexts load by path. A second authority signs
 * one certificate but is itself not saved, so that certificate cannot be verified against the
 * saved one. Failed steps that are checked throw.
 */
#include "support/certificates.hpp"

#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cstdint>
#include <stdexcept>

#include "net/openssl.hpp"

namespace quorvel::test {
namespace {

constexpr const char* localNames = "DNS:localhost,IP:127.0.0.1";
constexpr long day = 24L * 60 * 60;

void Require(bool done) {
  if (!done) throw std::runtime_error("cannot set up the test certificates");
}

struct Identity {
  // A failed generation leaves this null, which Issue checks before it uses the key.
  openssl::Key key{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")};
  openssl::Certificate certificate{X509_new()};
};

void Extend(X509* certificate, X509* issuer, int extension, const char* value) {
  // The context names issuer and subject because values such as "hash" and "keyid" are worked out
  // from their certificates. Adding an extension copies it, so the one made here is freed on
  // return.
  X509V3_CTX context{};
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  const openssl::Owner<X509_EXTENSION, X509_EXTENSION_free> made(
      X509V3_EXT_conf_nid(nullptr, &context, extension, value));
  Require(made && X509_add_ext(certificate, made.get(), -1) == 1);
}

/// A certificate from `issuer`; without one, that of a new authority.
Identity Issue(const char* commonName, const Identity* issuer = nullptr, const char* otherNames = nullptr) {
  Identity made;
  Require(made.key && made.certificate);
  X509* certificate = made.certificate.get();
  // Without an issuer the new certificate signs itself, which makes it the root of its own chain.
  const Identity& signer = issuer != nullptr ? *issuer : made;

  std::uint64_t serial = 0;
  Require(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1);
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate), serial);
  X509_set_version(certificate, X509_VERSION_3);
  // Valid from a day ago to a day ahead, so a certificate is not refused as too new right after it
  // is made.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -day);
  X509_gmtime_adj(X509_getm_notAfter(certificate), day);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(certificate, X509_get_subject_name(signer.certificate.get()));
  X509_set_pubkey(certificate, made.key.get());
  Extend(certificate, signer.certificate.get(), NID_basic_constraints,
         issuer != nullptr ? "CA:FALSE" : "critical,CA:TRUE");
  // The hash is taken from the public key, which must be set by now. This extension also comes
  // before the next one, since a new authority is its own issuer and "keyid" is copied from the
  // issuer's subject key identifier.
  Extend(certificate, signer.certificate.get(), NID_subject_key_identifier, "hash");
  Extend(certificate, signer.certificate.get(), NID_authority_key_identifier, "keyid");
  if (otherNames != nullptr) Extend(certificate, signer.certificate.get(), NID_subject_alt_name, otherNames);
  // Signed last, because the signature covers the fields and extensions set above. The call
  // returns the signature's length, or 0 on failure.
  Require(X509_sign(certificate, signer.key.get(), EVP_sha256()) > 0);
  return made;
}

Credentials Save(const Identity& identity, const std::string& stem) {
  Credentials files{stem + ".crt", stem + ".key"};
  // Both files are closed on return, so their content is complete before a caller loads them by
  // path.
  const openssl::Bio certificate(BIO_new_file(files.certificate.c_str(), "w"));
  const openssl::Bio key(BIO_new_file(files.key.c_str(), "w"));
  // No cipher is given, so the key is written unencrypted and loads without a passphrase.
  Require(certificate && key && PEM_write_bio_X509(certificate.get(), identity.certificate.get()) == 1 &&
          PEM_write_bio_PrivateKey(key.get(), identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr) ==
              1);
  return files;
}

std::shared_ptr<qvSSLContext> Presenting(std::shared_ptr<qvSSLContext> context,
                                         const Credentials& credentials) {
  Require(context->UseCertificateFile(credentials.certificate) &&
          context->UsePrivateKeyFile(credentials.key));
  return context;
}

}  // namespace

Certificates::Certificates() {
  const Identity authority = Issue("Test authority");
  const Identity stranger = Issue("Unknown authority");
  ca = Save(authority, dir_ / "ca").certificate;
  server = Save(Issue("localhost", &authority, localNames), dir_ / "server");
  client = Save(Issue("client", &authority), dir_ / "client");
  wrongName = Save(Issue("elsewhere.invalid", &authority, "DNS:elsewhere.invalid"), dir_ / "wrong-name");
  // It has the same names as the server's certificate, so a refusal can come from the issuer
  // alone.
  unknownIssuer = Save(Issue("localhost", &stranger, localNames), dir_ / "unknown-issuer");
}

std::shared_ptr<qvSSLContext> Certificates::ServerContext(const Credentials& credentials, int method) {
  return Presenting(QVSSLCONTEXT().New(method), credentials);
}

std::shared_ptr<qvSSLContext> Certificates::VerifyingServerContext() const {
  auto context = ServerContext();
  // The first flag asks the client for a certificate; without the second, a client that sends none
  // would still be accepted.
  Require(context->SetVerify(SSLVerify::Peer | SSLVerify::FailIfNoPeerCertificate).LoadVerifyLocations(ca));
  return context;
}

std::shared_ptr<qvSSLContext> Certificates::ClientContext(int method) const {
  auto context = QVSSLCONTEXT().New(method);
  Require(context->SetVerify(SSLVerify::Peer).LoadVerifyLocations(ca));
  return context;
}

std::shared_ptr<qvSSLContext> Certificates::ClientContext(const Credentials& credentials) const {
  return Presenting(ClientContext(), credentials);
}

}  // namespace quorvel::test
