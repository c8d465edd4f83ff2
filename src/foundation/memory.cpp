#include "quorvel/foundation/memory.hpp"

#include <algorithm>
#include <bit>
#include <new>

namespace quorvel {
namespace {

MemoryAddress AddressOf(const char* bytes) { return std::bit_cast<MemoryAddress>(bytes); }
const char* BytesAt(MemoryAddress address) { return std::bit_cast<const char*>(address); }

}  // namespace

std::string _MEM_STRINGOF(MemoryAddress address, std::optional<std::size_t> length) {
  if (address == 0) return {};
  return length ? std::string(BytesAt(address), *length) : std::string(BytesAt(address));
}

MemoryAddress _MEM_STRINGALLOC(std::string_view text) {
  char* block = new (std::nothrow) char[text.size()];
  if (block) std::ranges::copy(text, block);
  return AddressOf(block);
}

void _MEM_STRINGFREE(MemoryAddress address) { delete[] BytesAt(address); }

MemoryAddress _MEM_STRINGLOCK(std::string_view text, StringLock& lock) {
  std::vector<char> bytes(text.size() + 1);
  std::ranges::copy(text, bytes.begin());
  lock = std::move(bytes);
  return AddressOf(lock->data());
}

void _MEM_STRINGUNLOCK(StringLock& lock) { lock.reset(); }

std::vector<MemoryAddress> _MEM_ARRAYALLOC(std::span<const std::string> texts) {
  if (texts.empty()) return {};
  std::string joined;
  std::vector<MemoryAddress> addresses;
  for (const std::string& text : texts) {
    addresses.push_back(joined.size());
    joined.append(text).push_back('\0');
  }
  // The first text begins the block, so its address is the one to free.
  addresses.front() = _MEM_STRINGALLOC(joined);
  if (addresses.front() == 0) return {};
  for (std::size_t at = 1; at < addresses.size(); ++at) addresses[at] += addresses.front();
  return addresses;
}

void _MEM_ARRAYFREE(std::span<const MemoryAddress> block) {
  if (!block.empty()) _MEM_STRINGFREE(block.front());
}

}  // namespace quorvel
