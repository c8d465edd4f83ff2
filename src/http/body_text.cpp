#include "http/body_text.hpp"

#include <algorithm>
#include <utility>

#include "platform/memory.hpp"

namespace quorvel::detail {
namespace {

constexpr std::size_t minSpace = std::size_t{16} << 10;
// A string zeroes what it grows by. This much is still in the cache when the socket overwrites it.
constexpr std::size_t maxSpace = std::size_t{256} << 10;
// On the way to a known length, all moves together copy a seventh of it.
constexpr std::size_t growthFactor = 8;

}  // namespace

std::span<char> BodyText::Space() {
  if (expected_ < size_ + minSpace) return {};
  const std::size_t end = std::min(expected_, size_ + std::clamp(size_, minSpace, maxSpace));
  Reserve(end);
  buffer_.resize(end);
  return std::span(buffer_).subspan(size_);
}

void BodyText::Append(std::string_view data) {
  if (data.data() != buffer_.data() + size_) {
    Reserve(size_ + data.size());
    buffer_.resize(size_);
    buffer_.append(data);
  }
  size_ += data.size();
}

std::string BodyText::Take() {
  buffer_.resize(std::exchange(size_, 0));
  return std::exchange(buffer_, {});
}

void BodyText::Reserve(std::size_t needed) {
  if (needed <= buffer_.capacity()) return;
  std::size_t capacity = expected_ >= needed ? expected_ : std::max(needed, 2 * buffer_.capacity());
  while (capacity / growthFactor >= needed) capacity /= growthFactor;

  std::string larger;
  larger.reserve(capacity);
  platform::PreferHugePages({larger.data(), larger.capacity()});
  larger.append(buffer_, 0, size_);
  buffer_.swap(larger);
}

}  // namespace quorvel::detail
