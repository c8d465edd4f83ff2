// 1 GiB down from and up to one vsftpd on loopback, in the clear and with TLS: Quorvel and the curl program.

#include <string>
#include <utility>

#include "quorvel/ftp/ftp_client.hpp"

#include "support/ftp_server.hpp"
#include "support/report.hpp"

namespace {

using namespace quorvel;
using test::FtpServer;

constexpr double target = 0.9;
constexpr double memoryLimit = 32;
constexpr int rounds = 3;

void MakeSource(const std::string& path) {
  const std::string piece = test::Noise(bench::mebibyte);
  File file = File::Create(path);
  for (std::size_t size = 0; size < bench::gibibyte; size += piece.size()) {
    bench::Verify(file.Write(piece) == piece.size(), "the source file");
  }
}

/// Both contenders connect, log in and make one passive transfer.
class Race {
 public:
  Race(FtpServer::Tls tls, std::string source)
      : server_(FtpServer::Program::Vsftpd, tls),
        secure_(tls != FtpServer::Tls::None),
        source_(std::move(source)) {}

  void Run(bool upload) const {
    const auto rate = [&](auto transfer) {
      return [=, this] {
        const double seconds =
            bench::Timed([&] { bench::Verify((this->*transfer)(upload), "the transfer"); });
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
  // This server does not confine its user, so both sides name files by their full paths.
  bool Ours(bool upload) const {
    auto ftp = QVFTPCLIENT().New(secure_ ? server_.Keys().ClientContext() : nullptr);
    ftp->PassiveMode = true;
    ftp->SecureDataChannel = secure_;
    return ftp->Connect(server_.Url()) && ftp->Login() &&
           (upload ? ftp->PutFile(source_, copy_) : ftp->GetFile(source_, copy_));
  }

  bool Curl(bool upload) const {
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server_.Port()) + "/";
    test::Command command{"curl",
                          "-qsS",
                          "--ftp-method",
                          "nocwd",
                          upload ? "-T" : "-o",
                          upload ? source_ : copy_,
                          url + (upload ? copy_ : source_)};
    if (secure_) command.insert(command.end(), {"--ssl-reqd", "--cacert", server_.Keys().ca});
    return test::RunCommand(command).status == 0;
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
