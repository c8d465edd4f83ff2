#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quorvel {

/// A function of a loaded library. Valid while the library stays loaded.
class CallTemplate {
 public:
  CallTemplate() = default;
  explicit CallTemplate(void* address) : address_(address) {}

  /// False if the library has no function of that name.
  explicit operator bool() const { return address_ != nullptr; }

  /// The function, which must have that type: `version.As<const char*()>()()`.
  template <class Signature>
  Signature* As() const {
    return reinterpret_cast<Signature*>(address_);
  }

 private:
  void* address_ = nullptr;
};

/// A loaded shared library. Copies share it, and the last one to go releases it.
class Dll {
 public:
  Dll() = default;

  /// Gives a library that tests false, and sets `DosError()`, when it fails. These names, in any case, stand
  /// for the system's counterpart, and any other is taken as it is:
  ///
  ///     WS2_32.DLL, KERNEL32.DLL, ADVAPI32.DLL, RPCRT4.DLL, USER32.DLL   the C library
  ///     SSLEAY32.DLL, LIBSSL32.DLL                                       libssl
  ///     LIBEAY32.DLL, CRYPT32.DLL                                        libcrypto
  ///     WININET.DLL                                                      libcurl
  ///     ZLIB1.DLL, ZLIB.DLL                                              libz
  static Dll Load(std::string_view fileName);

  explicit operator bool() const { return handle_ != nullptr; }

  /// The name that it was loaded by.
  const std::string& FileName() const { return fileName_; }

  /// The function that the system's library exports under `name`.
  CallTemplate PrepareCall(std::string_view name) const;

  /// Lets go of the library. False if none was held.
  bool Unload();

 private:
  std::shared_ptr<void> handle_;
  std::string fileName_;
};

}  // namespace quorvel
