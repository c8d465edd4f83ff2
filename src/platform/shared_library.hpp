#pragma once

#include <memory>
#include <string_view>

namespace quorvel::platform {

/// Loads a library, or the system's counterpart of a Windows one. Null, with the last error set, on failure.
std::shared_ptr<void> OpenLibrary(std::string_view fileName);

/// Null if the library exports no such name.
void* FindSymbol(void* library, std::string_view name);

/// For tests: makes a Windows name such as "ZLIB1.DLL" fail to load, or load again. Thread-safe.
void SetLibraryMissing(std::string_view fileName, bool missing = true);

}  // namespace quorvel::platform
