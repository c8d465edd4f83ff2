/*
 * Loads a shared library, finds symbols in it to call, and gives it up.
 */
#include "quorvel/host/dll.hpp"

#include <utility>

#include "platform/shared_library.hpp"

namespace quorvel {

Dll Dll::Load(std::string_view fileName) {
  Dll dll;
  dll.handle_ = platform::OpenLibrary(fileName);
  if (dll) dll.fileName_ = fileName;
  return dll;
}

CallTemplate Dll::PrepareCall(std::string_view name) const {
  return CallTemplate(handle_ ? platform::FindSymbol(handle_.get(), name) : nullptr);
}

// True if one was loaded; the old value dies with this expression.
bool Dll::Unload() { return static_cast<bool>(std::exchange(*this, {})); }

}  // namespace quorvel
