#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Texts and numbers on their way into and out of a library that `__DLLLOAD` has bound.

namespace quorvel {

using MemoryAddress = std::uintptr_t;

/// The `length` bytes at `address`, or else those up to the first NUL; "" for address 0.
std::string _MEM_STRINGOF(MemoryAddress address, std::optional<std::size_t> length = {});

/// A new block with the bytes of `text` and no terminator; 0 if there is no memory.
MemoryAddress _MEM_STRINGALLOC(std::string_view text);
/// Frees a result of `_MEM_STRINGALLOC`; 0 is ignored.
void _MEM_STRINGFREE(MemoryAddress address);

/// Holds the bytes of a text at one address.
using StringLock = std::optional<std::vector<char>>;

/// The address of the bytes of `text`, followed by a NUL. It stays valid, whatever becomes of `text`, until
/// `lock` is unlocked, used again or destroyed.
MemoryAddress _MEM_STRINGLOCK(std::string_view text, StringLock& lock);
void _MEM_STRINGUNLOCK(StringLock& lock);

/// Copies the texts, each followed by a NUL, into one block and returns their addresses; none if there is no
/// memory.
std::vector<MemoryAddress> _MEM_ARRAYALLOC(std::span<const std::string> texts);
/// Frees the block behind a result of `_MEM_ARRAYALLOC`.
void _MEM_ARRAYFREE(std::span<const MemoryAddress> block);

/// A function's result, narrowed to the type that the function really has.
constexpr std::int8_t _MEM_BYTEOF(std::int64_t number) { return static_cast<std::int8_t>(number); }
constexpr std::uint16_t _MEM_WORDOF(std::int64_t number) { return static_cast<std::uint16_t>(number); }
constexpr bool _MEM_LOGICOF(std::int64_t number) { return number != 0; }

/// Does nothing: these functions need no preparation.
constexpr void _MEM_INIT() {}

}  // namespace quorvel
