#pragma once

#include <string>
#include <string_view>

namespace quorvel {

inline constexpr std::string_view defaultMimeType = "application/octet-stream";

/// The media type for the whole extension that follows the last point of `fileName`, in any case;
/// `defaultMimeType` if there is none or nobody knows it. Thread-safe.
std::string QVGETFILEMIMETYPE(std::string_view fileName);

/// Adds or replaces the type of `extension`, given without a point and with or without a trailing comma.
/// The built-in types answer first, so they cannot be changed. Thread-safe.
void QVSETFILEMIMETYPE(std::string_view extension, std::string_view mimeType);

}  // namespace quorvel
