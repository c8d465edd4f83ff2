// The HTTP client against libcurl and curl, on one nginx.

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "quorvel/client/http_client.hpp"

#include "support/nginx.hpp"
#include "support/report.hpp"

namespace {

using namespace quorvel;
using namespace quorvel::bench;

constexpr int smallRequests = 20'000;
const std::string smallBody(128, 'x');

/// Requests per second, on one connection.
template <class Get>
double RateOf(Get get) {
  const auto run = [&](int count) {
    for (int i = 0; i < count; ++i) Verify(get(), "a small GET");
  };
  // One request outside the timing opens the connection, so the timed requests measure keep-alive
  // traffic and not the connection's start.
  run(1);
  return smallRequests / Timed([&] { run(smallRequests); });
}

double OurSmallGets(const std::string& url) {
  qvHTTPClient client;
  client.KeepAlive(true);
  return RateOf([&] {
    const auto response = client.Execute(url);
    // A missing response is tested first, so a failed request gives false and `Verify` reports it.
    // The body is compared too, as the libcurl side does, so both do the same work.
    return response && response->Content.Text() == smallBody;
  });
}

double LibcurlSmallGets(const std::string& url) {
  // Declared before the handle, which holds its address, so that it is destroyed after the handle.
  std::string body;
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  // `curl_easy_setopt` is variadic, so the unary plus is needed to turn the lambda into a plain
  // function pointer. Returning anything but the number of bytes given would make libcurl fail the
  // transfer.
  curl_easy_setopt(
      easy.get(), CURLOPT_WRITEFUNCTION, +[](char* bytes, std::size_t, std::size_t count, void* to) {
        static_cast<std::string*>(to)->append(bytes, count);
        return count;
      });
  return RateOf([&] {
    // The callback appends, so without this the second answer would make a body of 256 bytes,
    // which no longer equals the 128 of `smallBody`.
    body.clear();
    return curl_easy_perform(easy.get()) == CURLE_OK && body == smallBody;
  });
}

void SmallGets(const test::Nginx& nginx) {
  nginx.root.Write("small", smallBody);
  const std::string url = nginx.Url("/small");
  const auto rates = Medians({[&] { return OurSmallGets(url); }, [&] { return LibcurlSmallGets(url); }});
  ReportRate("HTTP client, small keep-alive GETs", "requests/s", rates[0], "libcurl", rates[1], 1.2);
}

void LargeDownloads(const test::Nginx& nginx) {
  // Extends an empty file, whose content then reads as zeros. On most file systems it is sparse,
  // so no gigabyte has to be written first.
  std::filesystem::resize_file(nginx.root.Write("large", ""), gibibyte);
  const std::string url = nginx.Url("/large");
  const test::TempDir dir;
  const std::string file = dir / "copy";

  // Only the download is timed. Checking the size and removing the file come after, and the
  // removal makes each run create its file anew.
  const auto rateOf = [&](const std::function<bool()>& download) {
    const double seconds = Timed([&] { Verify(download(), "a download"); });
    Verify(std::filesystem::file_size(file) == gibibyte, "the size of a download");
    std::filesystem::remove(file);
    return static_cast<double>(gibibyte) / mebibyte / seconds;
  };
  // Indexed by the transport's own value, as `rates` is further down. That needs `Socket` to be 0
  // and `WinInet` to be 1, in the order of the list given to `Medians`.
  std::array<double, 2> memory{};
  const auto ours = [&](int transport) {
    ResetPeakMemory();
    qvHTTPClient client;
    client.Transport = transport;
    const double rate = rateOf([&] { return client.Execute(url, "GET", {}, {}, file) != nullptr; });
    // Keeps the highest peak of the runs with this transport. The peak is reset before each run,
    // so neither transport is charged for the other.
    memory.at(transport) = std::max(memory.at(transport), PeakMemory());
    return rate;
  };
  // curl runs as a program of its own, so its time includes starting the process, and its memory
  // is not in the peaks above.
  const auto curl = [&] { return test::RunCommand({"curl", "-qsS", "-o", file, url}).status == 0; };

  const auto rates = Medians({[&] { return ours(HTTPTransport::Socket); },
                              [&] { return ours(HTTPTransport::WinInet); }, [&] { return rateOf(curl); }});
  for (const int transport : {HTTPTransport::Socket, HTTPTransport::WinInet}) {
    const std::string work = text::Concat("HTTP client, 1 GiB into a file, ",
                                          transport == HTTPTransport::Socket ? "own transport" : "WinInet");
    ReportRate(work, "MiB/s", rates.at(transport), "curl", rates.back(), 0.9);
    ReportLimit(work + ": memory", "MiB", memory.at(transport), 32);
  }
}

}  // namespace

int main() {
  test::ForgetProxies();
  const test::Nginx nginx;
  SmallGets(nginx);
  LargeDownloads(nginx);
}
