#include "payload/dime_writer.hpp"

#include <utility>

#include "payload/dime_record.hpp"

namespace quorvel::detail {
namespace {

// A record around `dataLength` bytes; nothing if a field is too long for its place in the header.
std::optional<Frame> __DIMERECORD(DimeHeader header, std::string_view options, std::string_view id,
                                  std::string_view type, std::size_t dataLength) {
  const auto store = []<class Length>(Length& field, std::size_t length) {
    field = static_cast<Length>(length);
    return std::in_range<Length>(length);
  };
  if (!store(header.optionsLength, options.size()) || !store(header.idLength, id.size()) ||
      !store(header.typeLength, type.size()) || !store(header.dataLength, dataLength)) {
    return std::nullopt;
  }

  Frame frame{header.Encode(), std::string(__DIMEPADLEN(dataLength), '\0')};
  for (const std::string_view field : {options, id, type}) {
    frame.head.append(field).append(__DIMEPADLEN(field.size()), '\0');
  }
  return frame;
}

}  // namespace

std::optional<Frame> DimeWriter::FrameOf(const Piece& piece) const {
  DimeHeader header{
      .messageBegins = piece.opensBody, .messageEnds = piece.closesBody, .chunkFollows = !piece.closesPart};
  if (!piece.opensPart) return __DIMERECORD(header, {}, {}, {}, piece.size);

  const PayloadPart& part = piece.part;
  if (IsDimeType(part.typeT)) header.typeByte = part.typeT << 4;
  return __DIMERECORD(header, part.options, part.id, part.mediaType, piece.size);
}

}  // namespace quorvel::detail
