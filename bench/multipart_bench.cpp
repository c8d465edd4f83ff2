// Reads a multipart upload of 1 GiB into its temporary file, against plainly writing the same bytes.

#include <algorithm>

#include <quorvel/quorvel.hpp>

#include "support/files.hpp"
#include "support/report.hpp"

namespace {

using namespace quorvel;

constexpr std::string_view boundary = "------------------------d74496d66958873e";
constexpr std::size_t sliceSize = 64240;  // What one receive gives by default.
// The division gives 16,714 and drops a remainder, so one more slice takes the upload just past 1
// GiB: 16,715 slices of 64,240 bytes are 1,073,771,600.
constexpr std::size_t sliceCount = bench::gibibyte / sliceSize + 1;
constexpr std::int64_t uploadSize = sliceSize * sliceCount;

// The braces compile only because `uploadSize` is a constant that a double holds exactly; with a
// variable this would be a narrowing error.
double MebibytesPerSecond(double seconds) { return double{uploadSize} / bench::mebibyte / seconds; }

/// Delimiters with one wrong byte, in each place by turns, and then the start of one that the slice cuts off.
std::string NearDelimiters() {
  const std::string delimiter = text::Concat("\r\n--", boundary);
  std::string slice;
  for (std::size_t wrong = 0; slice.size() < sliceSize; ++wrong) {
    slice += delimiter;
    // Counts back from the end of the delimiter just added: the first copy is wrong in its last
    // byte, the next in the one before, and after a whole delimiter's length it starts again.
    slice[slice.size() - 1 - wrong % delimiter.size()] = '!';
  }
  // Makes room for half a delimiter, so that the slice is `sliceSize` bytes again. The next write
  // does not complete that half, so the parser must carry it over and then give it back as data.
  slice.resize(sliceSize - delimiter.size() / 2);
  return slice + delimiter.substr(0, delimiter.size() / 2);
}

double WritePlainly(const std::string& slice) {
  File file;
  const std::string name = QVUNIQUEFILE(std::nullopt, "~", ".tmp", FileAttribute::Normal, &file);
  std::int64_t written = 0;
  const double seconds = bench::Timed([&] {
    // Sums what each write reports, so that a short write shows up in the check below. The check
    // waits until the file is erased, so a failure leaves nothing behind.
    for (std::size_t i = 0; i < sliceCount; ++i) written += static_cast<std::int64_t>(file.Write(slice));
    file.Close();
  });
  FErase(name);
  bench::Verify(written == uploadSize, "the file is written");
  return MebibytesPerSecond(seconds);
}

double ReadUpload(const std::string& slice) {
  qvPayload payload(text::Concat("multipart/form-data; boundary=", boundary));
  const double seconds = bench::Timed([&] {
    // The blank line ends the part's header, so the first slice starts the content.
    payload.Write(
        text::Concat("--", boundary, "\r\nContent-Disposition: form-data; name=a; filename=b\r\n\r\n"));
    for (std::size_t i = 0; i < sliceCount; ++i) payload.Write(slice);
    // The line break in front belongs to the delimiter and not to the content, which is why the
    // stored size must equal `uploadSize` exactly.
    payload.Write(text::Concat("\r\n--", boundary, "--\r\n"));
  });
  const auto upload = payload.GetPayload("a").AsObject<qvStream>();
  // Worked out before `Erase`, while the upload is still there, but verified after it, so that a
  // failed check does not leave a large file behind.
  const bool isWhole =
      payload.ReadStatus() == PayloadStatus::Complete && upload && upload->GetSize() == uploadSize;
  payload.Erase();
  bench::Verify(isWhole, "the upload is in its file");
  return MebibytesPerSecond(seconds);
}

}  // namespace

int main() {
  const std::string noise = test::Noise(sliceSize);
  const std::string hostile = NearDelimiters();
  bench::ResetPeakMemory();
  // The order fixes the indices used below: 0 is the plain write, 1 the noise and 2 the
  // near-delimiters. Both uploads are held against the same plain write.
  const auto rates = bench::Medians({[&] { return WritePlainly(noise); }, [&] { return ReadUpload(noise); },
                                     [&] { return ReadUpload(hostile); }},
                                    3);
  bench::ReportRate("1 GiB multipart upload", "MiB/s", rates[1], "plain write", rates[0], 0.5);
  bench::ReportRate("1 GiB multipart upload of near-delimiters", "MiB/s", rates[2], "plain write", rates[0],
                    0.2);
  bench::ReportLimit("1 GiB multipart upload, peak memory", "MiB", bench::PeakMemory(), 32);
}
