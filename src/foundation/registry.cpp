// A key is a directory and a value is a file, which holds the type's number on a line and then the data.

#include "quorvel/foundation/registry.hpp"

#include <algorithm>
#include <atomic>

#include "quorvel/foundation/bits.hpp"
#include "quorvel/foundation/url_encoding.hpp"
#include "quorvel/host/error.hpp"
#include "quorvel/host/file.hpp"
#include "quorvel/host/serialize.hpp"
#include "quorvel/host/text.hpp"

#include "platform/system.hpp"

namespace quorvel {
namespace {

struct Type {
  static constexpr std::string_view none = "0\n";
  static constexpr std::string_view text = "1\n";
  static constexpr std::string_view binary = "3\n";
  static constexpr std::string_view number = "4\n";
};

constexpr std::string_view tcpKey = R"(SYSTEM\CurrentControlSet\Services\Tcpip\Parameters)";
constexpr std::string_view windowSizeName = "TcpWindowSize";
constexpr int defaultWindowSize = 64240;
constexpr int leastWindowSize = 8192;
constexpr int largestWindowSizeAsText = 64512;

constinit std::atomic<int> windowSize = 0;  // 0 until it is asked for or set

// Escaped, and with a suffix, so that no name can lead out of the registry.
std::string EntryName(std::string_view name, std::string_view suffix) {
  return QVESCAPE(text::Lower(name), " ").append(suffix);
}

// The directory of a key, ending with "/"; nothing if there can be none.
std::optional<std::string> KeyDirectory(std::uint32_t root, std::string_view keyPath) {
  std::string path = platform::ConfigDirectory();
  if (path.empty() || root < RegistryRoot::ClassesRoot || root > RegistryRoot::CurrentConfig) {
    return std::nullopt;
  }
  path += text::Concat("registry/", std::to_string(root), "/");
  for (const std::string_view step : text::Split(keyPath, "\\")) {
    if (!step.empty()) path += EntryName(step, ".key/");
  }
  return path;
}

std::string Stored(const Value& value) {
  if (value.isNil()) return std::string(Type::none);
  if (value.isText()) return text::Concat(Type::text, value.AsText(), std::string(1, '\0'));
  if (!value.isNumber()) return text::Concat(Type::binary, Var2Bin(value));
  std::string stored(Type::number);
  const std::uint32_t bits = Bits32(value.AsInteger()).Unsigned();
  for (int shift = 0; shift < 32; shift += 8) stored += static_cast<char>(bits >> shift);
  return stored;
}

Value Restored(std::string_view stored) {
  const std::string_view type = stored.substr(0, Type::none.size());
  std::string data(stored.substr(type.size()));
  if (type == Type::text && !data.empty()) {
    std::erase(data, '\0');
    return text::RTrim(data);
  }
  if (type == Type::number && data.size() == sizeof(std::uint32_t)) {
    std::int32_t bits = 0;
    for (std::size_t at = 0; at < data.size(); ++at) {
      bits |= QVSHL(static_cast<unsigned char>(data[at]), 8 * at);
    }
    return bits;
  }
  return type == Type::binary ? Bin2Var(data) : Value();
}

// Runs `step` and keeps its runtime errors from the application. False if it had one.
template <class Step>
bool Quietly(Step step) {
  const ErrorBlockScope leave(BreakWithError);
  return !Recover(step);
}

int StoredWindowSize() {
  const Value stored = QVREGQUERY(RegistryRoot::LocalMachine, tcpKey, windowSizeName);
  std::int64_t size = 0;
  if (stored.isText()) size = std::min<std::int64_t>(text::IntVal(stored.AsText()), largestWindowSizeAsText);
  if (stored.isNumber()) size = stored.AsInteger();
  return size < leastWindowSize ? defaultWindowSize : static_cast<int>(size);
}

}  // namespace

Value QVREGQUERY(std::uint32_t root, std::string_view keyPath, std::string_view valueName) {
  const auto directory = KeyDirectory(root, keyPath);
  const auto stored = directory ? MemoRead(*directory + EntryName(valueName, ".value")) : std::nullopt;
  Value value;
  if (stored) Quietly([&] { value = Restored(*stored); });
  return value;
}

bool QVREGWRITE(std::uint32_t root, std::string_view keyPath, std::string_view valueName,
                const Value& value) {
  const auto directory = KeyDirectory(root, keyPath);
  std::string stored;
  return directory && Quietly([&] { stored = Stored(value); }) && CreateDir(*directory) &&
         ReplaceFile(*directory + EntryName(valueName, ".value"), stored, FileAttribute::OwnerOnly);
}

int QVTCPWINDOWSIZE() {
  // A size that another thread sets meanwhile wins.
  if (int unset = 0; windowSize == unset) windowSize.compare_exchange_strong(unset, StoredWindowSize());
  return windowSize;
}

int QVTCPWINDOWSIZE(int size) {
  QVREGWRITE(RegistryRoot::LocalMachine, tcpKey, windowSizeName, size);
  return windowSize = std::max(size, leastWindowSize);
}

}  // namespace quorvel
