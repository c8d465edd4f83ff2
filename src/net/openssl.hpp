#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

/// Owners of OpenSSL's objects, and what else the sources that call it share.
namespace quorvel::openssl {

template <auto release>
struct Releaser {
  template <class T>
  void operator()(T* object) const {
    release(object);
  }
};

/// Owns one reference to a `T`, which `release` gives up.
template <class T, auto release>
using Owner = std::unique_ptr<T, Releaser<release>>;

inline void FreeCertificates(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }

using Bio = Owner<BIO, BIO_free>;
using Certificate = Owner<X509, X509_free>;
using Certificates = Owner<STACK_OF(X509), FreeCertificates>;
using Context = Owner<SSL_CTX, SSL_CTX_free>;
using Key = Owner<EVP_PKEY, EVP_PKEY_free>;
using Session = Owner<SSL_SESSION, SSL_SESSION_free>;
using Ssl = Owner<SSL, SSL_free>;

/// What the last binding recorded for `qvSSLContext::Version`.
std::vector<std::string> VersionTexts();

}  // namespace quorvel::openssl
