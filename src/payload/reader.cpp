/*
 * Drives a reader's Step until the data is used up or a failure makes it discard the rest; a
 * recorded failure outranks completeness in Status.
 */
#include "payload/reader.hpp"

#include "quorvel/foundation/errors.hpp"
#include "quorvel/host/error.hpp"
#include "quorvel/host/serialize.hpp"

namespace quorvel::detail {
namespace {

constexpr std::string_view operation = "Payload";

}  // namespace

void PayloadReader::Read(std::string_view data) {
  while (!data.empty() && !isDiscarding_) Step(data);
}

PayloadStatus PayloadReader::Status() const {
  return failure_.value_or(isComplete() ? PayloadStatus::Complete : PayloadStatus::Incomplete);
}

void PayloadReader::FailAsMalformed() {
  failure_ = PayloadStatus::Malformed;
  isDiscarding_ = true;
}

void PayloadReader::FailOn(std::optional<TempFile>& file) {
  // Read before the file is deleted, which could replace the code.
  const int code = FError();
  file.reset();
  failure_ = PayloadStatus::FileError;
  isDiscarding_ = true;
  __RAISEERROR(code, "Error writing to temp file.", operation);
}

void PayloadReader::RaiseMalformed(int code, std::string_view description) {
  FailAsMalformed();
  __RAISEERROR(code, description, operation);
  // Reached only if the error block returns; reading resumes, but the status stays Malformed.
  isDiscarding_ = false;
}

std::optional<Value> PayloadReader::RestoreValue(std::string_view bytes) {
  // The sender's mistake is no runtime error of this program.
  const ErrorBlockScope scope([this](const Error&) { FailAsMalformed(); });
  Value value = Bin2Var(bytes, maxRestoredGrowth);
  // Set by the handler above if Bin2Var raised an error.
  if (isDiscarding_) return std::nullopt;
  return std::make_optional(std::move(value));
}

}  // namespace quorvel::detail
