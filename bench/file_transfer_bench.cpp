// SendFile to RecvFile over the loopback device, against a bare loop of system calls with the same pieces.

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <vector>

#include "support/files.hpp"
#include "support/report.hpp"
#include "support/require.hpp"
#include "support/sockets.hpp"

namespace {

using namespace quorvel;
using namespace quorvel::bench;
using test::Require;

/// What `SendFile` and `RecvFile` choose on a new socket.
constexpr std::size_t pieceSize = 58400;

// The loop adds whole pieces of noise, so the file is exactly 1 GiB only if the piece length
// divides it, as 1,024 pieces of 1 MiB do. The size check in `main` relies on that.
void MakeSource(const std::string& path) {
  const std::string noise = test::Noise(mebibyte);
  File file = File::Create(path);
  for (std::size_t size = 0; size < gibibyte; size += noise.size()) {
    Verify(file.Write(noise) == noise.size(), "the source is written");
  }
}

void CopyWithSockets(const std::string& source, const std::string& target) {
  const test::SocketPair pair;
  // The sender needs a thread of its own: the socket buffers hold far less than 1 GiB, so sending
  // would block until someone receives.
  auto sending = std::async(std::launch::async, [&] {
    pair.server->SendFile(source);
    pair.server->Close();
  });
  pair.client->RecvFile(target);
  // Waits for the task and rethrows whatever it threw, so a failed send does not pass unnoticed.
  sending.get();
}

void CopyBare(const std::string& source, const std::string& target) {
  const test::RawListener listener;
  const auto receiver = test::RawConnection::To(listener.Port());
  auto sending = std::async(std::launch::async, [&] {
    // The connection belongs to the task, so it goes when the last piece is sent. The `recv` loop
    // below then gets 0 and ends.
    const test::RawConnection sender = listener.Accept();
    const File file = File::Open(source);
    std::vector<char> piece(pieceSize);
    while (const ssize_t count = Require(read(file.Handle(), piece.data(), piece.size()), "read")) {
      // With `MSG_NOSIGNAL`, a receiver that has gone gives an error for `Require` in place of a
      // SIGPIPE that would end the program.
      Require(send(sender.Descriptor(), piece.data(), count, MSG_NOSIGNAL), "send");
    }
  });
  const File file = File::Create(target);
  std::vector<char> piece(pieceSize);
  while (const ssize_t count = Require(recv(receiver.Descriptor(), piece.data(), piece.size(), 0), "recv")) {
    Require(write(file.Handle(), piece.data(), count), "write");
  }
  sending.get();
}

}  // namespace

int main() {
  const test::TempDir dir;
  const std::string source = dir / "source";
  const std::string target = dir / "target";
  MakeSource(source);

  const auto rateOf = [&](auto copy) {
    // `copy` is captured by value because it is a parameter of `rateOf`, which has returned by the
    // time `Medians` calls this closure.
    return [&, copy] {
      const double seconds = Timed([&] { copy(source, target); });
      Verify(std::filesystem::file_size(target) == gibibyte, "the whole file arrives");
      std::filesystem::remove(target);
      return static_cast<double>(gibibyte) / mebibyte / seconds;
    };
  };
  // Comes after `MakeSource`, so that writing the source does not count towards the peak. The peak
  // does cover both contenders, since they run in this process.
  ResetPeakMemory();
  const std::vector<double> rates = Medians({rateOf(CopyWithSockets), rateOf(CopyBare)});
  ReportRate("`SendFile` to `RecvFile`, 1 GiB", "MiB/s", rates[0], "bare loop", rates[1], 0.85);
  ReportLimit("`SendFile` to `RecvFile`, peak memory", "MiB", PeakMemory(), 32);
}
