#include "platform/zlib.hpp"

#include <zlib.h>

#include <algorithm>

namespace quorvel::platform::zlib {
namespace {

const Bytef* Bytes(std::string_view text) { return reinterpret_cast<const Bytef*>(text.data()); }
Bytef* Bytes(std::string& text) { return reinterpret_cast<Bytef*>(text.data()); }

}  // namespace

int Compress(std::string_view data, std::optional<int> level, std::string& stream) {
  uLongf size = compressBound(data.size());
  stream.resize(size);
  const int result =
      compress2(Bytes(stream), &size, Bytes(data), data.size(), level.value_or(Z_DEFAULT_COMPRESSION));
  stream.resize(size);
  return result;
}

int Uncompress(std::string_view stream, std::size_t maxSize, std::string& data) {
  // The room grows with what the stream really holds, so a generous `maxSize` costs nothing.
  constexpr std::size_t growth = 8;
  constexpr std::size_t leastRoom = 65536;
  for (std::size_t room = std::max(stream.size() * growth, leastRoom);; room *= growth) {
    // One spare byte shows a stream that is too long: zlib reports no such thing for a buffer of size 0.
    uLongf size = std::min(room, maxSize) + 1;
    data.resize(size);
    const int result = uncompress(Bytes(data), &size, Bytes(stream), stream.size());
    data.resize(size);
    if (size > maxSize) return Z_BUF_ERROR;
    if (result != Z_BUF_ERROR || room >= maxSize) return result;
  }
}

std::uint32_t Crc32(std::uint32_t crc, std::string_view data) {
  // A null pointer would ask zlib for the starting value.
  return data.empty() ? crc : static_cast<std::uint32_t>(crc32_z(crc, Bytes(data), data.size()));
}

std::string_view ErrorText(int code) {
  // zlib indexes a table with the code, unchecked.
  return code >= Z_VERSION_ERROR && code <= Z_NEED_DICT ? zError(code) : "";
}

std::string_view Version() { return zlibVersion(); }

struct Deflater::State {
  z_stream stream{};
  int result = Z_OK;
  std::size_t headerToDrop = 0;
};

Deflater::Deflater(std::optional<int> level, bool headerless) : state_(std::make_unique<State>()) {
  constexpr std::size_t headerSize = 2;
  state_->result = deflateInit(&state_->stream, level.value_or(Z_DEFAULT_COMPRESSION));
  state_->headerToDrop = headerless ? headerSize : 0;
}

Deflater::~Deflater() { deflateEnd(&state_->stream); }  // also safe after a failed start

int Deflater::Add(std::string_view data, bool finish, std::string& stream) {
  constexpr std::size_t room = 65536;
  State& state = *state_;
  z_stream& zstream = state.stream;
  if (state.result != Z_OK) return state.result;
  zstream.next_in = const_cast<Bytef*>(Bytes(data));  // zlib does not write to its input
  zstream.avail_in = static_cast<uInt>(data.size());
  int result = Z_OK;
  do {
    const std::size_t start = stream.size();
    stream.resize(start + room);
    zstream.next_out = reinterpret_cast<Bytef*>(stream.data() + start);
    zstream.avail_out = room;
    result = deflate(&zstream, finish ? Z_FINISH : Z_NO_FLUSH);
    stream.resize(stream.size() - zstream.avail_out);
    const std::size_t dropped = std::min(state.headerToDrop, stream.size() - start);
    stream.erase(start, dropped);
    state.headerToDrop -= dropped;
  } while (result == Z_OK && (zstream.avail_out == 0 || zstream.avail_in > 0 || finish));
  // Before the end, a call that could make no progress only means that nothing was left to do.
  const bool done = finish ? result == Z_STREAM_END : result == Z_OK || result == Z_BUF_ERROR;
  if (!done) state.result = result == Z_OK ? Z_BUF_ERROR : result;
  return state.result;
}

}  // namespace quorvel::platform::zlib
