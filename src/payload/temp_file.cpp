/*
 * Buffers small slices in memory and deletes the file on destruction unless it was kept or never
 * created.
 */
#include "payload/temp_file.hpp"

#include <cstddef>

#include "quorvel/foundation/files.hpp"

namespace quorvel::detail {
namespace {

constexpr std::size_t largeSlice = 32768;
constexpr std::size_t flushSize = 131072;

}  // namespace

TempFile::~TempFile() {
  if (!isKept_ && !name_.empty()) FErase(name_);
}

bool TempFile::Create() {
  name_ = QVUNIQUEFILE(std::nullopt, "~", ".tmp", FileAttribute::OwnerOnly, &file_);
  return !name_.empty();
}

bool TempFile::Write(std::string_view data) {
  // What was gathered earlier has to reach the file first, or the bytes would change order.
  // Smaller slices wait until 131072 bytes have gathered.
  if (data.size() >= largeSlice) return Flush() && file_.Write(data) == data.size();
  gathered_ += data;
  return gathered_.size() < flushSize || Flush();
}

bool TempFile::Flush() {
  const bool written = gathered_.empty() || file_.Write(gathered_) == gathered_.size();
  gathered_.clear();
  return written;
}

bool TempFile::Close() { return Flush() && file_.Close(); }

}  // namespace quorvel::detail
