#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quorvel/host/functions.hpp"

// The registered functions as the library finds them, and the whole table for the tests: each test case puts
// back the table that it found.
namespace quorvel::detail {

/// The function of that name, which stays callable while it is held; null if there is none. Thread-safe.
std::shared_ptr<const NamedFunction> FindFunction(std::string_view name);

using FunctionTable = std::unordered_map<std::string, std::shared_ptr<const NamedFunction>>;

/// A copy of the table. Thread-safe.
FunctionTable CopyFunctions();

/// Puts `table` in place of the table. Thread-safe.
void ReplaceFunctions(FunctionTable table);

}  // namespace quorvel::detail
