// What examples/web_server holds while many clients at once ask for the compressed form of a large file.

#include <atomic>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/quorvel.hpp"

#include "support/files.hpp"
#include "support/http_answer.hpp"
#include "support/process.hpp"
#include "support/report.hpp"

namespace {

using namespace quorvel;
using namespace quorvel::bench;

// Text that compresses to about half its size.
std::string Letters(std::size_t size) {
  std::string letters = test::Noise(size);
  for (char& letter : letters) letter = static_cast<char>('a' + (static_cast<unsigned char>(letter) & 15));
  return letters;
}

// The file has no copy yet, so each request finds that one must be made.
void ReportCompressionCrowd() {
  constexpr int clients = 20;
  const test::TempDir root;
  const std::string content = Letters(9'000'000);
  root.Write("big.txt", content);
  test::Process server({test::ProgramPath("web_server"), "--port", "0", "--root", root.Path()});
  const std::string origin = server.AwaitLine("listening on ");
  const int port = std::stoi(std::string(text::Cut(text::Cut(origin, "127.0.0.1:").after, "/").before));
  const std::string process = std::to_string(server.Id());
  const double idle = ResidentMemory(process);

  std::atomic<int> compressed = 0;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&] {
        auto client = test::RawConnection::To(port);
        const test::Answer answer =
            test::Exchange(client, test::Request("GET /big.txt", "Accept-Encoding: deflate\r\n"));
        if (answer.Header("Content-Encoding") == "deflate" &&
            QVZUNCOMPRESS(answer.body, content.size()) == content) {
          ++compressed;
        }
      });
    }
  }
  Verify(compressed == clients, "every answer is the compressed file");
  ReportLimit(
      "HTTP server, 20 requests at once for the compressed form of a 9 MB text, growth of peak memory", "MiB",
      PeakMemory(process) - idle, 64);
}

}  // namespace

int main() try { ReportCompressionCrowd(); } catch (const std::exception& failure) {
  std::cerr << "static_file_bench: " << failure.what() << '\n';
  return 1;
}
