#include "net/trust_store.hpp"

#include <cstdint>
#include <mutex>
#include <string>

#include "quorvel/host/file.hpp"
#include "quorvel/host/runtime.hpp"

#include "platform/immortal.hpp"

namespace quorvel::openssl {
namespace {

using Store = Owner<X509_STORE, X509_STORE_free>;

// Tells one state of the bundle from another.
struct Stamp {
  std::string path;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;

  bool operator==(const Stamp&) const = default;
};

Stamp CurrentStamp() {
  std::string path = GetEnv(X509_get_default_cert_file_env()).value_or(X509_get_default_cert_file());
  const FileInfo info = FInfo(path).value_or(FileInfo());
  return {std::move(path), info.inode, info.size, info.modifiedNanoseconds};
}

// Null if the bundle cannot be read. OpenSSL finds the file by itself, because it knows when a privileged
// process must not heed the environment.
Store LoadBundle() {
  Store store(X509_STORE_new());
  X509_LOOKUP* lookup = store ? X509_STORE_add_lookup(store.get(), X509_LOOKUP_file()) : nullptr;
  ERR_set_mark();
  const bool loaded = lookup != nullptr && X509_LOOKUP_load_file(lookup, nullptr, X509_FILETYPE_DEFAULT) == 1;
  ERR_pop_to_mark();
  return loaded ? std::move(store) : nullptr;
}

bool Add(X509_STORE* target, const X509_OBJECT* object) {
  X509* certificate = X509_OBJECT_get0_X509(object);
  return (certificate != nullptr ? X509_STORE_add_cert(target, certificate)
                                 : X509_STORE_add_crl(target, X509_OBJECT_get0_X509_CRL(object))) == 1;
}

class Bundle {
 public:
  // Each context has a store of its own, so that what one adds to it is not trusted by the others.
  bool CopyTo(X509_STORE* target) {
    Stamp stamp = CurrentStamp();
    const std::lock_guard lock(mutex_);
    if (!store_ || stamp != stamp_) {
      store_ = LoadBundle();
      stamp_ = std::move(stamp);
    }
    if (!store_) return true;  // the directory may still have certificates
    const auto* objects = X509_STORE_get0_objects(store_.get());
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      if (!Add(target, sk_X509_OBJECT_value(objects, i))) return false;
    }
    return true;
  }

 private:
  std::mutex mutex_;
  Stamp stamp_;
  Store store_;
};

}  // namespace

bool TrustSystemStore(SSL_CTX* context) {
  static Immortal<Bundle> bundle;
  return bundle->CopyTo(SSL_CTX_get_cert_store(context)) && SSL_CTX_set_default_verify_dir(context) == 1 &&
         SSL_CTX_set_default_verify_store(context) == 1;
}

}  // namespace quorvel::openssl
