#pragma once

#include <string>
#include <string_view>
#include <vector>

// The user's certificates. A store is a folder in the library's configuration directory, and each of its
// files holds a certificate and its key, as PEM. Thread-safe.

namespace quorvel::platform {

/// The files of a store, in the order of their names.
using CertificateStore = std::vector<std::string>;

/// Gives the subject of the certificate in a file, or "".
using SubjectReader = std::string (*)(const std::string& fileName);

/// A store that does not exist is empty, and is not created.
CertificateStore CertOpenSystemStoreA(std::string_view name);

/// The first file whose certificate's subject contains `keyword`, in any case; "" if there is none.
std::string CertFindCertificateInStore(const CertificateStore& store, std::string_view keyword,
                                       SubjectReader subjectOf);

}  // namespace quorvel::platform
