#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// The fields of `__GETVERSION`.
struct VersionField {
  enum : int {
    CompanyName = 1,
    FileDescription = 2,
    FileVersion = 3,
    InternalName = 4,
    LegalNotice = 5,
    FileName = 6,
    ProductName = 7,
    ProductVersion = 8,
  };
};

/// One of the library's version texts; "" for a field that it does not have. Valid for ever.
std::string_view __GETVERSION(int field);

/// "Quorvel/", the product version, "." and the runtime's build: the default `User-Agent` and `Server`.
const std::string& ProductIdentifier();

/// The runtime's version as "major.minor.build".
std::string RuntimeVersionText();

}  // namespace quorvel
