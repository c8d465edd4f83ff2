#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "payload/dime_record.hpp"
#include "payload/reader.hpp"

namespace quorvel::detail {

/// Reads DIME records. One that stands alone becomes a part in memory. A sequence of chunks goes to a
/// temporary file as it arrives, and is in the list from its first chunk on.
class DimeReader final : public PayloadReader {
 public:
  using PayloadReader::PayloadReader;
  ~DimeReader() override;

 private:
  enum class State { Header, Fields, Data, Padding, Epilogue };

  void Step(std::string_view& data) override;
  bool isComplete() const override;

  void Expect(State state, std::size_t size);
  bool FinishState();
  bool DimeParseHeader();
  void CheckHeader();
  void BeginMessage();
  bool BeginData();
  bool FinishRecord();
  bool FailOnFile();

  State state_ = State::Header;
  std::size_t missing_ = DimeHeader::size;  ///< The bytes that the state still takes.
  std::string collected_;                   ///< The header, or the fields, as far as they have come.
  DimeHeader header_;
  bool isFirstRecord_ = true;
  bool isChunked_ = false;  ///< The data of this record belongs to a sequence of chunks.
  bool hasEnded_ = false;   ///< The last whole record ended a message.

  int typeT_ = PartType::Unknown;
  std::string options_;
  std::string id_;
  std::string type_;
  std::string data_;
  std::optional<TempFile> file_;
  std::vector<std::string> finishedFiles_;
};

}  // namespace quorvel::detail
