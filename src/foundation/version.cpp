/*
 * Answers queries about the library from fixed texts, and joins these with parts of the runtime's
 * version to make longer ones. A field that the switch doesn't know gives an empty text, not an
 * error.
 */
#include "quorvel/foundation/version.hpp"

#include "quorvel/host/runtime.hpp"
#include "quorvel/host/text.hpp"

#include "platform/immortal.hpp"

namespace quorvel {

std::string_view __GETVERSION(int field) {
  switch (field) {
    case VersionField::CompanyName: return "The Quorvel project";
    case VersionField::FileDescription: return "Quorvel TCP/IP networking library";
    case VersionField::FileVersion:
    case VersionField::ProductVersion: return "3.3.07";
    case VersionField::LegalNotice: return "Copyright (c) the Quorvel authors";
    case VersionField::FileName: return "QUORVEL.DLL";
    case VersionField::ProductName: return "Quorvel";
    default: return "";
  }
}

const std::string& ProductIdentifier() {
  // Gives "Quorvel/3.3.07." followed by the third part of the runtime's version. It is built on
  // the first call, and later calls return the same string.
  static const Immortal<std::string> identifier(text::Concat(__GETVERSION(VersionField::ProductName), "/",
                                                             __GETVERSION(VersionField::ProductVersion), ".",
                                                             RuntimeVersion(3)));
  return *identifier;
}

std::string RuntimeVersionText() {
  return text::Concat(RuntimeVersion(1), ".", RuntimeVersion(2), ".", RuntimeVersion(3));
}

}  // namespace quorvel
