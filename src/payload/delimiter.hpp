#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Searches for the delimiters of a multipart body across its slices. They keep none of its bytes, and take
// linear time whatever the sender chooses for boundary and content. Both need a boundary without CR.

namespace quorvel::detail {

/// Finds the first "--" and boundary, wherever in a line it stands.
class PreambleScanner {
 public:
  explicit PreambleScanner(std::string_view boundary);

  /// Takes bytes off `data` up to the end of the delimiter, and is then true and done; or else takes all.
  bool Skip(std::string_view& data);

 private:
  std::size_t Extend(std::size_t matched, char next) const;

  std::string delimiter_;
  std::vector<std::size_t> fallback_;  ///< For each length of a match, the longest shorter one that ends it.
  std::size_t matched_ = 0;
};

/// Finds the CR LF, "--" and boundary that end a part.
class ContentScanner {
 public:
  struct Result {
    std::string_view content;
    bool partEnds = false;
  };

  explicit ContentScanner(std::string_view boundary);

  /// Call it after a header block: in a part without content, the delimiter may share its last line end.
  void BeginPart();

  /// Takes bytes off `data` and gives the next stretch of content. Bytes that may begin a delimiter are held
  /// back until that is decided.
  Result Scan(std::string_view& data);

 private:
  Result ContinueMatch(std::string_view& data);
  std::size_t FindStart(std::string_view data) const;

  std::string delimiter_;
  std::size_t matched_ = 0;   ///< The bytes held back are the first so many of the delimiter.
  std::size_t ofHeader_ = 0;  ///< Those of them that ended the header, and so are never content.
};

}  // namespace quorvel::detail
