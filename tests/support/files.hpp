#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Every fixture throws when it cannot do its work, which fails the test.
namespace quorvel::test {

/// A new folder, removed with all that it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + '/' + std::string(name); }

  /// Writes a file, and the folders above it. Returns its path.
  std::string Write(std::string_view name, std::string_view content) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);

/// The names in a folder, sorted.
std::vector<std::string> ListDir(const std::string& path);

/// The names in the folder that `TEMP` names. Each test process has one of its own.
std::vector<std::string> TempFiles();

/// Bytes of every value, which do not compress; the same for the same seed.
std::string Noise(std::size_t size, unsigned seed = 1);

/// The path of a file of the source tree, and of a program that was built with this one.
std::string SourcePath(std::string_view relative);
std::string ProgramPath(std::string_view name);

/// Sets or unsets an environment variable for the length of a scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

/// Unsets the variables that would send requests for 127.0.0.1 to a proxy.
void ForgetProxies();

/// Plays a full disk for the length of a scope: no file of this process can grow beyond `bytes`.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  std::size_t previous_;
};

}  // namespace quorvel::test
