#pragma once

#include <string>
#include <string_view>

namespace quorvel::detail {

/// The qualified name in a function's signature, without result type, parameters and template arguments.
std::string QualifiedName(std::string_view signature);

/// The same for a symbol or a `typeid` name.
std::string ReadableName(const char* mangled);

}  // namespace quorvel::detail
