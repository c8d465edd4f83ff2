#pragma once

#include <string>
#include <string_view>

#include "quorvel/host/file.hpp"

namespace quorvel::detail {

/// The temporary file that a part is received into; only its owner can read it. It is deleted with this
/// object, unless `Keep` was called. A call that gives false leaves the reason in `FError()`.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  [[nodiscard]] bool Create();
  /// Gathers small slices, and writes large ones without copying them.
  [[nodiscard]] bool Write(std::string_view data);
  /// Writes what has been gathered.
  [[nodiscard]] bool Flush();
  [[nodiscard]] bool Close();

  const std::string& Name() const { return name_; }
  void Keep() { isKept_ = true; }

 private:
  std::string name_;
  File file_;
  std::string gathered_;
  bool isKept_ = false;
};

}  // namespace quorvel::detail
