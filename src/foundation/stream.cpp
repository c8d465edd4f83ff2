#include "quorvel/foundation/stream.hpp"

#include <algorithm>
#include <utility>

#include "quorvel/foundation/mime_types.hpp"

namespace quorvel {

qvStream::qvStream(std::string_view name) : qvStream(name, File()) {}

qvStream::qvStream(std::string_view name, File file)
    : MimeType(QVGETFILEMIMETYPE(name)), Name(name), file_(std::move(file)), mustClose_(true) {}

qvStream::qvStream(FileHandle handle) : file_(File::Borrow(handle)) {}

void qvStream::Handle(FileHandle handle) {
  if (handle == Handle()) return;
  mustClose_ = !Name.empty();
  file_ = mustClose_ ? File::Adopt(handle) : File::Borrow(handle);
}

void qvStream::Reset() {
  if (file_ && mustClose_) forgotten_.push_back(std::move(file_));
  file_ = {};
  mustClose_ = false;
  Name.clear();
  BytesWritten = BytesRead = 0;
}

FileHandle qvStream::Create(int attributes) {
  BytesWritten = BytesRead = 0;
  if (Name.empty()) return Handle();
  Close();
  file_ = File::Create(Name, attributes);
  mustClose_ = true;
  return Handle();
}

FileHandle qvStream::Open(int mode) {
  if (Name.empty()) return Handle();
  Close();  // first, or the stream's own lock would keep it out
  file_ = File::Open(Name, mode);
  mustClose_ = true;
  return Handle();
}

std::int64_t qvStream::GetSize() const {
  if (file_) return file_.Size();
  const auto info = FInfo(Name);
  return info && !info->isDirectory ? info->size : -1;
}

std::string qvStream::GetName() const {
  for (const char separator : {'\\', ':', '/'}) {
    if (const std::size_t at = Name.rfind(separator); at != std::string::npos) return Name.substr(at + 1);
  }
  return Name;
}

std::optional<std::string> qvStream::ReadAll() {
  if (!file_) return MemoRead(Name);
  auto content = file_.Seek(0) == 0 ? file_.ReadToEnd() : std::nullopt;
  BytesRead = content ? std::ssize(*content) : 0;
  return content;
}

std::string qvStream::AsString() { return ReadAll().value_or(""); }

std::int64_t qvStream::Read(std::span<char> buffer, std::size_t count) {
  const std::int64_t read = file_.Read(buffer.first(std::min(count, buffer.size())));
  if (read > 0) BytesRead += read;
  return read;
}

std::size_t qvStream::Write(std::string_view data, std::size_t count) {
  data = data.substr(0, count);
  BytesWritten += std::ssize(data);
  return file_.Write(data);
}

bool qvStream::Close() { return !mustClose_ || !file_ || file_.Close(); }

bool qvStream::Erase() {
  if (Name.empty()) return false;
  file_ = {};
  if (!FErase(Name)) return false;
  Reset();
  return true;
}

}  // namespace quorvel
