// 1 GiB down from and up to one vsftpd on loopback, in the clear and with TLS: Quorvel and the curl program.

#include <string>
#include <utility>

#include "quorvel/ftp/ftp_client.hpp"
#include "quorvel/host/text.hpp"

#include "support/ftp_server.hpp"
#include "support/report.hpp"

namespace {

using namespace quorvel;
using test::FtpServer;

constexpr double target = 0.9;
constexpr double memoryLimit = 32;
constexpr int rounds = 7;  // single transfers differ by a third

void MakeSource(const std::string& path) {
  const std::string piece = test::Noise(bench::mebibyte);
  File file = File::Create(path);
  for (std::size_t size = 0; size < bench::gibibyte; size += piece.size()) {
    bench::Verify(file.Write(piece) == piece.size(), "the source file");
  }
}

// Each contender makes one passive transfer. Starting a program, connecting and logging in are not timed:
// they would count against curl, which also pauses between those steps.
class Race {
 public:
  Race(FtpServer::Tls tls, std::string source)
      : server_(FtpServer::Program::Vsftpd, tls),
        secure_(tls != FtpServer::Tls::None),
        source_(std::move(source)) {}

  void Run(bool upload) const {
    const auto rate = [&](auto transfer) {
      return [=, this] {
        const double seconds = (this->*transfer)(upload);
        bench::Verify(FInfo(copy_).value().size == bench::gibibyte && FErase(copy_), "the copy");
        return bench::gibibyte / bench::mebibyte / seconds;
      };
    };
    const auto rates = bench::Medians({rate(&Race::Ours), rate(&Race::Curl)}, rounds);
    bench::ReportRate(
        std::string(secure_ ? "FTPS" : "FTP") + (upload ? " upload" : " download") + " of 1 GiB", "MiB/s",
        rates[0], "curl", rates[1], target);
  }

 private:
  // Each returns its seconds. This server does not confine its user, so both name files by their full paths.
  double Ours(bool upload) const {
    auto ftp = QVFTPCLIENT().New(secure_ ? server_.Keys().ClientContext() : nullptr);
    ftp->PassiveMode = true;
    ftp->SecureDataChannel = secure_;
    bench::Verify(ftp->Connect(server_.Url()) && ftp->Login(), "the login");
    return bench::Timed([&] {
      bench::Verify(upload ? ftp->PutFile(source_, copy_) : ftp->GetFile(source_, copy_), "our transfer");
    });
  }

  double Curl(bool upload) const {
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server_.Port()) + "/";
    test::Command command{"curl",
                          "-qsS",
                          "--noproxy",
                          "*",
                          "--write-out",
                          "%{time_pretransfer} %{time_total}",
                          "--ftp-method",
                          "nocwd",
                          upload ? "-T" : "-o",
                          upload ? source_ : copy_,
                          url + (upload ? copy_ : source_)};
    if (secure_) command.insert(command.end(), {"--ssl-reqd", "--cacert", server_.Keys().ca});
    const test::Outcome outcome = test::RunCommand(command);
    bench::Verify(outcome.status == 0, "curl's transfer");
    const text::Halves times = text::Cut(outcome.output, " ");
    return text::Val(times.after) - text::Val(times.before);
  }

  FtpServer server_;
  bool secure_;
  std::string source_;
  std::string copy_ = server_.Root() / "copy";
};

}  // namespace

int main() {
  const test::TempDir dir;
  MakeSource(dir / "source");
  bench::ResetPeakMemory();
  for (const auto tls : {FtpServer::Tls::None, FtpServer::Tls::Explicit}) {
    const Race race(tls, dir / "source");
    race.Run(false);
    race.Run(true);
  }
  bench::ReportLimit("FTP and FTPS transfers of 1 GiB, peak memory", "MiB", bench::PeakMemory(), memoryLimit);
}
