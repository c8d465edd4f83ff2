#include "quorvel/foundation/binder.hpp"

#include <string>

#include "quorvel/foundation/errors.hpp"
#include "quorvel/host/text.hpp"

namespace quorvel {

bool __DLLLOAD(std::string_view fileName, std::span<const std::string_view> names,
               std::vector<CallTemplate>& templates, Dll& handle, bool raise) {
  handle = Dll::Load(fileName);
  if (!handle) {
    if (raise) {
      __RAISEERROR(LibraryError::DllLoad,
                   text::Concat("Unable to load ", fileName, ", OS Code: ", std::to_string(DosError())),
                   "DllLoad");
    }
    return false;
  }
  templates.clear();
  for (const std::string_view name : names) templates.push_back(handle.PrepareCall(name));
  return true;
}

}  // namespace quorvel
