// Fetches a URL, and writes the body to a file or to standard output.

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <quorvel/quorvel.hpp>

using namespace quorvel;

namespace {

struct Options {
  bool winInet = false;
  std::string proxy;
  std::string caFile;
  std::string url;
  std::optional<std::string> file;
};

// Options must come before the URL, as the loop stops at the first word without "--". An unknown
// option, or one that lacks its value, gives no result, and so does a word left over behind the
// file: "URL out --ca x" is refused.
std::optional<Options> ParseOptions(const std::vector<std::string>& words) {
  Options options;
  auto word = words.begin();
  for (; word != words.end() && word->starts_with("--"); ++word) {
    const bool hasValue = word + 1 != words.end();
    if (*word == "--wininet") {
      options.winInet = true;
    } else if (*word == "--proxy" && hasValue) {
      options.proxy = *++word;
    } else if (*word == "--ca" && hasValue) {
      options.caFile = *++word;
    } else {
      return std::nullopt;
    }
  }
  if (word == words.end()) return std::nullopt;
  options.url = *word++;
  if (word != words.end()) options.file = *word++;
  return word == words.end() ? std::optional(options) : std::nullopt;
}

/// The system's service takes its settings from the environment.
void UseWinInet(qvHTTPClient& client, const Options& options) {
  client.Transport = HTTPTransport::WinInet;
  // The last argument lets the command line replace a value that the environment already has.
  if (!options.caFile.empty()) setenv("SSL_CERT_FILE", options.caFile.c_str(), 1);
  if (!options.proxy.empty()) {
    for (const char* name : {"http_proxy", "https_proxy"}) setenv(name, options.proxy.c_str(), 1);
    // These list hosts to be reached directly, which would bypass the proxy that was asked for.
    for (const char* name : {"no_proxy", "NO_PROXY"}) unsetenv(name);
  }
}

// Unlike the settings above, these belong to this one client and leave the environment alone. A CA
// file that cannot be loaded throws, and main turns that into status 1.
void UseOwnSocket(qvHTTPClient& client, const Options& options) {
  if (!options.caFile.empty()) {
    auto context = QVSSLCONTEXT().New(SSLMethod::Client);
    if (!context->SetVerify(SSLVerify::Peer).LoadVerifyLocations(options.caFile)) {
      throw std::runtime_error("cannot read " + options.caFile);
    }
    client.SetSSLContext(context);
  }
  if (!options.proxy.empty()) {
    const auto proxy = text::Cut(options.proxy, ":");
    client.SetProxy(proxy.before, static_cast<int>(text::IntVal(proxy.after)));
  }
}

int Fetch(const Options& options) {
  auto client = QVHTTPCLIENT().New();
  if (options.winInet) {
    UseWinInet(*client, options);
  } else {
    UseOwnSocket(*client, options);
  }

  auto response = client->Execute(options.url, "GET", {}, {}, options.file);
  if (!response) {
    std::cerr << client->ErrorSource << ": " << client->ErrorMessage() << '\n';
    return 1;
  }
  // The flush brings out a failed write now, while the test of std::cout below can still see it;
  // otherwise the text could wait in the buffer until after the status is chosen.
  if (!options.file) std::cout << response->GetContentAsString() << std::flush;
  // A multipart answer in memory leaves its attachments in temporary files.
  if (auto payload = response->Content.As<qvPayload>()) payload->Erase();
  return std::cout ? 0 : 1;
}

}  // namespace

// The exit status is 2 for a wrong command line and 1 for a failed fetch or write.
int main(int argc, char** argv) try {
  if (const auto options = ParseOptions({argv + 1, argv + argc})) return Fetch(*options);
  std::cerr << "usage: http_get [--wininet] [--proxy HOST:PORT] [--ca FILE] URL [FILE]\n";
  return 2;
} catch (const std::exception& error) {
  std::cerr << error.what() << '\n';
  return 1;
}
