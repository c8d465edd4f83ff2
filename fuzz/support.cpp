/*
 * Holds what the fuzz targets share: the entry point, which passes each input to the target's
 * Fuzz, readers that turn a payload or a message into one text, and comparisons that abort on a
 * difference. A reader is run twice, on the whole input and on its slices. So its text must hold
 * nothing that changes from run to run, and it includes failures, so that these are compared too.
 */
#include "support.hpp"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>

#include "quorvel/host/error.hpp"
#include "quorvel/host/file.hpp"
#include "quorvel/host/serialize.hpp"

#include "http/message_reader.hpp"

namespace quorvel::fuzz {
namespace {

// The cuts follow from the input, so that a finding can be replayed.
Slices Cut(std::string_view input) {
  std::minstd_rand random(std::hash<std::string_view>()(input));
  // The longest slice is a power of two from 1 to 64: a remainder of 3 gives slices of 1 to 8
  // bytes. None is empty, so the loop in which they are cut ends.
  const std::size_t longest = std::size_t{1} << (random() % 7);
  Slices slices;
  while (!input.empty()) {
    slices.push_back(input.substr(0, 1 + random() % longest));
    input.remove_prefix(slices.back().size());
  }
  return slices;
}

// A generated id could differ between two readings, so it is left out, and a file is described by
// its content instead of its name. The file must therefore still exist.
std::string Describe(const PayloadPart& part) {
  const bool idIsGenerated = part.id.ends_with('@' + qvPayload::ContentIdDomain());
  const Value content =
      part.kind == PartKind::File ? Value(MemoRead(part.value.AsText()).value()) : part.value;
  return Var2Char(
      Array{idIsGenerated ? "" : part.id, content, part.kind, part.mediaType, part.typeT, part.options});
}

}  // namespace

void ExpectSame(std::string_view left, std::string_view right, std::string_view what) {
  if (left == right) return;
  std::cerr << what << " differs:\n" << left << "\n-- against --\n" << right << '\n';
  std::abort();
}

void ExpectSameHoweverCut(std::string_view input, const std::function<std::string(const Slices&)>& read) {
  ExpectSame(read({input}), read(Cut(input)), "the result for the whole input and for its slices");
}

std::string DescribeAndErase(qvPayload& payload) {
  std::string account;
  for (const PayloadPart& part : payload.List) account += Describe(part);
  payload.Erase();
  return account;
}

std::string ReadPayload(std::string_view contentType, const Slices& slices) {
  qvPayload payload(contentType);
  std::string account;
  // Errors join the account in the order they come, so both readings must report the same ones.
  const ErrorBlockScope noting([&](const Error& error) { account += error.description; });
  for (const std::string_view slice : slices) payload.Deserialize(slice);
  account += std::to_string(static_cast<int>(payload.ReadStatus()));
  payload.Close();

  const auto length = payload.Measure();
  // This must come before the parts are erased below.
  if (length) ExpectSame(std::to_string(*length), std::to_string(payload.AsString().size()), "the length");
  return account + DescribeAndErase(payload);
}

std::string ReadMessage(qvHTTPMessage& message, const Slices& slices) {
  using detail::Progress;
  message.MaxHeaderBytes = 512;  // within reach of short inputs
  message.MaxMessageBytes = 2048;
  detail::MessageReader reader(message);
  std::string rest;
  // `rest` gathers what Read leaves of each slice, so both readings must also agree on where the
  // message ends.
  for (std::string_view slice : slices) {
    reader.Read(slice);
    rest += slice;
  }
  const Progress progress = reader.EndOfInput();
  // A message that is not complete is compared by its progress alone.
  if (progress != Progress::Complete) return "failed " + std::to_string(static_cast<int>(progress));

  const auto payload = message.Content.As<qvPayload>();
  Array account{message.StartLine, message.EndsConnection(), rest,
                payload ? DescribeAndErase(*payload) : message.Content.Text()};
  for (const auto& [name, value] : message.Header) account.emplace_back(Array{name, value});
  for (const HTTPCookie& cookie : message.Cookies) {
    account.emplace_back(
        Array{cookie.name, cookie.value, cookie.expires, cookie.path, cookie.domain, cookie.secure});
  }

  // Whatever was received, the head that is written from it has no stray line break.
  std::string body;
  const std::string head = text::Replace(message.AsString(body, true), text::crlf, "");
  // The line ends are gone by now, so a CR, LF or NUL still here is a stray one. The length of 3
  // is given because the NUL would otherwise end the literal.
  if (head.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    ExpectSame(head, "", "the head");
  return Var2Char(account);
}

}  // namespace quorvel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // With an error block that returns, each reader goes on as far as it can.
  const quorvel::ErrorBlockScope ignoring([](const quorvel::Error&) {});
  quorvel::fuzz::Fuzz({reinterpret_cast<const char*>(data), size});
  return 0;
}
