#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "quorvel/host/dll.hpp"

namespace quorvel {

/// Loads a library (see `Dll::Load`) into `handle` and fills `templates` with one entry for each of `names`,
/// in their order; a name that the library lacks gives an entry that tests false. The system has one calling
/// convention, so there is no mode to choose.
///
/// If the library cannot be loaded, `handle` is emptied, `templates` stays as it was, error 700 is raised
/// unless `raise` is false, and the result is false.
bool __DLLLOAD(std::string_view fileName, std::span<const std::string_view> names,
               std::vector<CallTemplate>& templates, Dll& handle, bool raise = true);

}  // namespace quorvel
