#include "platform/code_page.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/last_error.hpp"

namespace quorvel::platform {
namespace {

constexpr const char* ansi = "CP1252";
constexpr const char* wide = "WCHAR_T";

// Bytes that Windows reads as the control characters of the same number, and iconv not at all.
constexpr std::wstring_view ansiControls = L"\x81\x8D\x8F\x90\x9D";

std::string CharsetName(int codePage) {
  constexpr int iso8859 = 28590;
  switch (codePage) {
    case 0: return ansi;
    case 1: return "CP437";  // the console's
    case 37: return "CP037";
    case utf16CodePage: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 10000: return "MACINTOSH";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 54936: return "GB18030";
    case 65000: return "UTF-7";
    case 65001: return "UTF-8";
    default: break;
  }
  if (codePage > iso8859 && codePage <= iso8859 + 16) return "ISO-8859-" + std::to_string(codePage - iso8859);
  return "CP" + std::to_string(codePage);
}

class Converter {
 public:
  Converter(const std::string& from, const std::string& to) : state_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (*this) iconv_close(state_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  explicit operator bool() const { return reinterpret_cast<std::intptr_t>(state_) != -1; }

  // Converts up to the first character that it cannot, and returns the input from there on.
  std::string_view Convert(std::string_view input, std::string& output) {
    char* next = const_cast<char*>(input.data());
    std::size_t left = input.size();
    while (left > 0 && Step(&next, &left, output)) {
    }
    return input.substr(input.size() - left);
  }

  // Writes what a stateful conversion still holds back.
  void Flush(std::string& output) { Step(nullptr, nullptr, output); }

 private:
  // True if it stopped only for want of room.
  bool Step(char** input, std::size_t* left, std::string& output) {
    char* end = buffer_.data();
    std::size_t room = buffer_.size();
    const bool full = iconv(state_, input, left, &end, &room) == SIZE_MAX && errno == E2BIG;
    output.append(buffer_.data(), end);
    return full;
  }

  iconv_t state_;
  alignas(wchar_t) std::array<char, 4096> buffer_{};
};

std::string_view BytesOf(const wchar_t& character) {
  return {reinterpret_cast<const char*>(&character), sizeof character};
}

std::string Decode(Converter& decoder, std::string_view text, bool isAnsi, std::size_t unitSize) {
  std::string characters;
  while (!(text = decoder.Convert(text, characters)).empty()) {
    decoder.Flush(characters);
    const wchar_t standIn = isAnsi ? static_cast<unsigned char>(text.front()) : L'\uFFFD';
    characters += BytesOf(standIn);
    text.remove_prefix(std::min(unitSize, text.size()));
  }
  decoder.Flush(characters);
  return characters;
}

std::string Encode(Converter& encoder, std::string_view characters, bool isAnsi) {
  std::string text;
  while (!(characters = encoder.Convert(characters, text)).empty()) {
    wchar_t lacking = 0;
    std::memcpy(&lacking, characters.data(), sizeof lacking);
    characters.remove_prefix(sizeof lacking);
    if (isAnsi && ansiControls.find(lacking) != std::wstring_view::npos) {
      text += static_cast<char>(lacking);
    } else {
      encoder.Convert(BytesOf(L'?'), text);
    }
  }
  encoder.Flush(text);
  return text;
}

}  // namespace

std::string ConvertCodePage(std::string_view text, int from, int to) {
  const std::string source = CharsetName(from);
  const std::string target = CharsetName(to);
  // Two steps tell a fault of the source from a gap in the target.
  Converter decoder(source, wide);
  Converter encoder(wide, target);
  if (!decoder || !encoder) {
    SetLastError(EINVAL);
    return {};
  }
  const std::size_t unitSize = source.starts_with("UTF-16") ? 2 : 1;
  return Encode(encoder, Decode(decoder, text, source == ansi, unitSize), target == ansi);
}

}  // namespace quorvel::platform
