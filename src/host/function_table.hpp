#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "quorvel/host/functions.hpp"

// The whole table of registered functions, for the tests: each test case puts back the table that it found.
namespace quorvel::detail {

using FunctionTable = std::unordered_map<std::string, std::shared_ptr<const NamedFunction>>;

/// A copy of the table. Thread-safe.
FunctionTable CopyFunctions();

/// Puts `table` in place of the table. Thread-safe.
void ReplaceFunctions(FunctionTable table);

}  // namespace quorvel::detail
