#include "quorvel/foundation/compression.hpp"

#include "quorvel/foundation/errors.hpp"
#include "quorvel/foundation/files.hpp"
#include "quorvel/host/dll.hpp"
#include "quorvel/host/text.hpp"

#include "platform/guarded.hpp"
#include "platform/immortal.hpp"
#include "platform/zlib.hpp"

namespace quorvel {
namespace {

// The header of a zlib stream with the default window and level. It serves for reading any level.
constexpr std::string_view zlibHeader = "\x78\x9C";

Guarded<Dll>& Binding() {
  static Immortal<Guarded<Dll>> binding;
  return *binding;
}

// Binds zlib and runs `convert`, which fills its argument and returns a `ZlibResult`.
template <class Convert>
std::optional<std::string> Converted(int* errorCode, Convert convert) {
  std::string output;
  const int result = __ZLIBINIT() ? convert(output) : ZlibResult::VersionError;
  if (errorCode) *errorCode = result;
  if (result != ZlibResult::Ok) return std::nullopt;
  return output;
}

}  // namespace

bool __ZLIBINIT() {
  const bool bound = Binding().With([](Dll& dll) {
    if (!dll) dll = Dll::Load("ZLIB1.DLL");
    if (!dll) dll = Dll::Load("ZLIB.DLL");
    return static_cast<bool>(dll);
  });
  if (!bound) __RAISEERROR(LibraryError::DllLoad, "Unable to load ZLIB1.DLL", "DllLoad");
  return bound;
}

bool QVZUNLOAD() {
  return Binding().With([](Dll& dll) { return dll.Unload(); });
}

std::optional<std::string> QVZCOMPRESS(std::string_view data, std::optional<int> level, int* errorCode,
                                       bool headerless) {
  auto stream = Converted(errorCode,
                          [&](std::string& output) { return platform::zlib::Compress(data, level, output); });
  if (stream && headerless) stream->erase(0, zlibHeader.size());
  return stream;
}

std::optional<std::string> QVZUNCOMPRESS(std::string_view data, std::size_t maxSize, int* errorCode,
                                         bool headerless) {
  return Converted(errorCode, [&](std::string& output) {
    return headerless ? platform::zlib::Uncompress(text::Concat(zlibHeader, data), maxSize, output)
                      : platform::zlib::Uncompress(data, maxSize, output);
  });
}

bool QVZCOMPRESSFILE(std::string_view source, std::string_view target, std::optional<int> level,
                     int attributes) {
  if (!__ZLIBINIT()) return false;
  const auto content = MemoRead(source);
  if (!content) return false;
  const auto compressed = QVZCOMPRESS(*content, level);
  return compressed && QVSAVETOFILE(*compressed, target, false, 0, attributes);
}

std::int32_t QVZCRC32(std::int64_t crc, std::string_view data, std::size_t length) {
  if (!__ZLIBINIT()) return 0;
  return static_cast<std::int32_t>(
      platform::zlib::Crc32(static_cast<std::uint32_t>(crc), data.substr(0, length)));
}

std::string QVZERROR(int code) { return std::string(__ZLIBINIT() ? platform::zlib::ErrorText(code) : ""); }

std::string QVZVERSION() { return std::string(__ZLIBINIT() ? platform::zlib::Version() : ""); }

}  // namespace quorvel
