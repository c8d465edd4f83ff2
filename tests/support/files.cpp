/*
 * Gives tests temporary folders, whole-file reading and writing, repeatable noise, and scoped
 * changes to the environment and to the file size limit. The scoped types save the old state when
 * built and put it back when destroyed, so nested ones must end in reverse order. Environment and
 * limit belong to the whole process, so other threads see the change too.
 */
#include "support/files.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "quorvel/host/runtime.hpp"
#include "quorvel/host/text.hpp"

#include "support/require.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// No value removes the variable, which differs from setting it to an empty string.
void SetEnv(const std::string& name, const std::optional<std::string>& value) {
  value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
}

// A write past the limit then fails with EFBIG instead of ending the process: the signal is ignored before
// the limit is set, since another thread of the test may write at any moment.
std::size_t ExchangeFileSizeLimit(std::size_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  // The hard limit stays as it is; lowering it could keep the earlier soft limit from being
  // restored.
  const rlimit wanted{bytes, limit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &wanted);
  return limit.rlim_cur;
}

}  // namespace

TempDir::TempDir() {
  // Looked up once per process, so a test that later changes the environment does not move the
  // parent folder.
  static const fs::path parent = fs::temp_directory_path();
  path_ = parent / "quorvel-XXXXXX";
  // mkdtemp replaces the six X characters in place, so the path then holds the real name.
  Require(mkdtemp(path_.data()) ? 0 : -1, "mkdtemp");
}

TempDir::~TempDir() {
  // Passing an error code keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::Write(std::string_view name, std::string_view content) const {
  std::string path = *this / name;
  // The name may contain folders, as "a/b.txt" does; those are made first.
  fs::create_directories(fs::path(path).parent_path());
  WriteFile(path, content);
  return path;
}

std::string ReadFile(const std::string& path) {
  const std::ifstream file(path, std::ios::binary);
  Require(file ? 0 : -1, "reading " + path);
  std::ostringstream content;
  // An empty file sets the stream's fail state here, but the result is still the right one, an
  // empty string.
  content << file.rdbuf();
  return std::move(content).str();
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary);
  // Flushing brings a late write error, such as a full disk, to light here and not unseen in the
  // destructor.
  Require(file << content << std::flush ? 0 : -1, "writing " + path);
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename());
  // A directory is listed in no particular order, so sorting makes results comparable.
  std::ranges::sort(names);
  return names;
}

std::vector<std::string> TempFiles() { return ListDir(GetEnv("TEMP").value()); }

std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < size; at += sizeof(std::uint64_t)) {
    const std::uint64_t word = generator();
    // The last word may be cut: for a size of 10, the first round copies 8 bytes and the second 2.
    std::memcpy(&bytes[at], &word, std::min(sizeof word, size - at));
  }
  return bytes;
}

std::string SourcePath(std::string_view relative) { return fs::path(SOURCE_DIR) / relative; }

std::string ProgramPath(std::string_view name) { return fs::path(AppName(true)).replace_filename(name); }

// The old value is read before the change; if there was none, the destructor removes the variable
// again.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(GetEnv(name_)) {
  SetEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { SetEnv(name_, previous_); }

void ForgetProxies() {
  // Both spellings are cleared, since programs differ in which one they read.
  for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy"}) {
    SetEnv(name, std::nullopt);
    SetEnv(text::Upper(name), std::nullopt);
  }
}

FileSizeLimit::FileSizeLimit(std::size_t bytes) : previous_(ExchangeFileSizeLimit(bytes)) {}

FileSizeLimit::~FileSizeLimit() { ExchangeFileSizeLimit(previous_); }

}  // namespace quorvel::test
