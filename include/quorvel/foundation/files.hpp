#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/host/file.hpp"

// Writing whole files, and making temporary ones. Thread-safe; after a failure, `FError()` tells why.

namespace quorvel {

/// In bytes. The error log is rotated at this size.
inline constexpr std::int64_t defaultRotationSize = 999999;

/// Writes `text` to `fileName`, or else to `ErrorLogFile()`. True if all of it was written; false, with no
/// file touched, for an empty text.
///
/// With `append`, the text and CR LF go to the end of the file. A file that has reached `rotationSize` (0
/// for no limit) first becomes its name + "~", in place of an older backup. Otherwise the file is replaced
/// in one step: a reader sees the old content or the new, and a failure keeps the old.
///
/// The file gains the `FileAttribute`s in `attributes`. While another writer holds the file, or the process
/// is out of descriptors, the call makes ten attempts in about two seconds.
bool QVSAVETOFILE(std::string_view text, std::optional<std::string_view> fileName = {}, bool append = true,
                  std::int64_t rotationSize = defaultRotationSize, int attributes = FileAttribute::Normal);

/// Creates an empty file that did not exist, for its owner only, and returns its name: `directory` (or else
/// `QVGETTEMPPATH()`), `prefix`, two hexadecimal and five decimal digits, and `extension`. Returns "" if it
/// cannot. With `handle` the file stays open, for reading and writing.
std::string QVUNIQUEFILE(std::optional<std::string_view> directory = {}, std::string_view prefix = "~",
                         std::string_view extension = ".tmp", int attributes = FileAttribute::Normal,
                         File* handle = nullptr);

}  // namespace quorvel
