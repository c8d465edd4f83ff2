#include "platform/certificate_store.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/system.hpp"

namespace quorvel::platform {

CertificateStore CertOpenSystemStoreA(std::string_view name) {
  const std::string base = ConfigDirectory();
  if (base.empty()) return {};

  CertificateStore files;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(base + std::string(name), error), end; entry != end;
       entry.increment(error)) {
    if (entry->is_regular_file(error)) files.push_back(entry->path());
  }
  std::ranges::sort(files);
  return files;
}

std::string CertFindCertificateInStore(const CertificateStore& store, std::string_view keyword,
                                       SubjectReader subjectOf) {
  const std::string sought(keyword);
  const auto found = std::ranges::find_if(store, [&](const std::string& file) {
    const std::string subject = subjectOf(file);
    return !subject.empty() && ::strcasestr(subject.c_str(), sought.c_str()) != nullptr;
  });
  return found != store.end() ? *found : "";
}

}  // namespace quorvel::platform
