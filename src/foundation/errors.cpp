#include "quorvel/foundation/errors.hpp"

#include "quorvel/host/file.hpp"
#include "quorvel/host/text.hpp"

#include "host/names.hpp"

namespace quorvel {

void __RAISEERROR(std::int64_t subCode, std::string_view description, std::string_view operation,
                  int severity, std::source_location caller) {
  Error error;
  error.osCode = DosError();
  error.subSystem = "Quorvel";
  error.subCode = subCode;
  error.description = description;
  error.operation = operation.empty() ? detail::QualifiedName(caller.function_name()) : operation;
  error.severity = severity;
  Raise(error);
}

void __RAISEERROR(std::string_view description, std::source_location caller) {
  __RAISEERROR(0, description, {}, 2, caller);
}

void RaiseFileCreateError(std::string_view fileName, std::string_view operation) {
  const int code = FError();
  __RAISEERROR(code, text::Concat("Unable to create file (", fileName, ") ", DosErrorMessage(code)),
               operation);
}

}  // namespace quorvel
