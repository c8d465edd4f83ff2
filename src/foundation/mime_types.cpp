#include "quorvel/foundation/mime_types.hpp"

#include <array>
#include <map>

#include "quorvel/host/text.hpp"

#include "platform/guarded.hpp"
#include "platform/immortal.hpp"

namespace quorvel {
namespace {

struct Row {
  std::string_view extensions;  // Each followed by a comma.
  std::string_view mimeType;

  // `key` is an extension in that same form. Only a whole extension matches, never the tail of one.
  constexpr bool Matches(std::string_view key) const {
    for (std::size_t start = 0; start < extensions.size();) {
      const std::size_t end = extensions.find(',', start) + 1;
      if (extensions.substr(start, end - start) == key) return true;
      start = end;
    }
    return false;
  }
};

// The first row that matches answers.
constexpr auto builtIn = std::to_array<Row>({
    {"HTM,HTML,", "text/html"},
    {"JPG,JPEG,", "image/jpeg"},
    {"XML,WSDL,XSL,", "text/xml"},
    {"GIF,", "image/gif"},
    {"PNG,", "image/png"},
    {"CSS,", "text/css"},
    {"JS,", "application/javascript"},
    {"ES,", "application/ecmascript"},
    {"JSON,", "application/json"},
    {"WAV,", "audio/x-wav"},
    {"WMA,", "audio/wma"},
    {"AVI,", "video/avi"},
    {"PDF,", "application/pdf"},
    {"ZIP,", "application/zip"},
    {"GZ,", "application/gzip"},
    {"TAR,", "application/x-tar"},
    {"BMP,", "image/bmp"},
    {"ICO,", "image/x-icon"},
    {"RTF,", "text/rtf"},
    {"CSV,", "text/csv"},
    {"VBS,", "text/vbscript"},
    {"SWF,", "application/x-shockwave-flash"},
    {"PL,", "application/x-perl"},
    {"MDB,", "application/msaccess"},
    {"TXT,PRG,CPP,BAS,CS,CH,C,H,", "text/plain"},
    {"VCF,VCARD,", "text/vcard"},
    {"JAVA,CLASS,", "java/*"},
    {"MP3,MP2,MPGA,", "audio/mpeg"},
    {"MP4,", "audio/mp4"},
    {"AC3,", "audio/ac3"},
    {"PM3,MPG,MPEG,MPE,MPA,MP2,", "video/mpeg"},
    {"QT,MOV,", "video/quicktime"},
    {"AU,SND,", "audio/basic"},
    {"TIF,TIFF,", "image/tiff"},
    {"PIC,PICT,", "image/pict"},
    {"PS,EPS,AI,", "application/postscript"},
    {"XPS,OXPS,", "application/oxps"},
    {"DTD,MOD,", "Application/xml-dtd"},
    {"DOC,DOT,", "application/msword"},
    {"PPT,PPS,PPA,PPZ,PWZ,POT,", "application/vnd.ms-powerpoint"},
    {"XLS,XLT,XLC,", "application/vnd.ms-excel"},
    {"HLP,", "application/winhlp"},
    {"EML,MHT,MHTML,NWS,", "message/rfc822"},
    {"MID,MIDI,RMI,", "audio/mid"},
    {"AIF,AIFC,AIFF,", "audio/aiff"},
    {"SGM,SGML,", "text/sgml"},
});

using TypesByKey = std::map<std::string, std::string>;

Guarded<TypesByKey>& Additions() {
  static Immortal<Guarded<TypesByKey>> additions;
  return *additions;
}

std::string KeyOf(std::string_view extension) { return text::Upper(extension) + ','; }

}  // namespace

std::string QVGETFILEMIMETYPE(std::string_view fileName) {
  const std::size_t point = fileName.rfind('.');
  if (point == std::string_view::npos) return std::string(defaultMimeType);
  const std::string key = KeyOf(text::RTrim(fileName.substr(point + 1)));
  for (const Row& row : builtIn) {
    if (row.Matches(key)) return std::string(row.mimeType);
  }
  return Additions().With([&](const TypesByKey& types) {
    const auto added = types.find(key);
    return added == types.end() ? std::string(defaultMimeType) : added->second;
  });
}

void QVSETFILEMIMETYPE(std::string_view extension, std::string_view mimeType) {
  const std::string key = KeyOf(text::RTrim(text::LTrim(extension), " ,"));
  Additions().With([&](TypesByKey& types) { types[key] = text::Trim(mimeType); });
}

}  // namespace quorvel
