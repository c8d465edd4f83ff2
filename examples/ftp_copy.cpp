// Copies one file from or to an FTP server:
//
//     ftp_copy get|put [--active] [--ca FILE] URL REMOTE LOCAL
//
// It logs in anonymously, or as FTP_USER with FTP_PASSWORD. An ftps URL means explicit TLS on all
// connections.

#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <quorvel/quorvel.hpp>

using namespace quorvel;

namespace {

struct Options {
  bool upload = false;
  bool active = false;
  std::string caFile;
  std::string url;
  std::string remote;
  std::string local;
};

// Options may stand anywhere, as whatever is not one of them is gathered as a word, and four words
// must remain. "get --active URL a b" leaves four, but "get URL a b --ca" leaves five and is
// refused, since a "--ca" with nothing behind it counts as a word too.
std::optional<Options> ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  std::vector<std::string> words;
  for (auto argument = arguments.begin(); argument != arguments.end(); ++argument) {
    if (*argument == "--active") {
      options.active = true;
    } else if (*argument == "--ca" && argument + 1 != arguments.end()) {
      options.caFile = *++argument;
    } else {
      words.push_back(*argument);
    }
  }
  if (words.size() != 4 || (words[0] != "get" && words[0] != "put")) return std::nullopt;
  options.upload = words[0] == "put";
  options.url = words[1];
  options.remote = words[2];
  options.local = words[3];
  return options;
}

// The carriage return goes back to the start of the line, so that each text overwrites the one
// before. While a transfer runs, a text is shown only once 100 milliseconds have passed since the
// last; the closing event is shown at once and ends the line.
void ShowProgress(int event, const Value& text) {
  static Milliseconds shown = 0;
  if (event == FTPEvent::Received || event == FTPEvent::Sent) {
    std::cerr << '\r' << text << '\n';
  } else if ((event == FTPEvent::Receiving || event == FTPEvent::Sending) && TickCount() - shown >= 100) {
    shown = TickCount();
    std::cerr << '\r' << text;
  }
}

int Fail(std::string_view reason) {
  std::cerr << "ftp_copy: " << reason << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) try {
  const auto options = ParseOptions({argv + 1, argv + argc});
  if (!options) return Fail("usage: ftp_copy get|put [--active] [--ca FILE] URL REMOTE LOCAL");

  auto ftp = QVFTPCLIENT().New();
  ftp->PassiveMode = !options->active;
  ftp->SecureDataChannel = true;
  ftp->RecvTimeout(60'000);
  ftp->SendTimeout(60'000);
  if (!options->caFile.empty()) {
    auto context = QVSSLCONTEXT().New(SSLMethod::Client);
    // A file that cannot be loaded ends the program here, before any connection is made.
    if (!context->SetVerify(SSLVerify::Peer).LoadVerifyLocations(options->caFile)) {
      return Fail(options->caFile + ": " + QVSSLGETERRORSTRING());
    }
    ftp->SetSSLContext(context);
  }

  std::string failure;
  // Only the first failure text is kept, as later ones find `failure` filled. Whether stderr is a
  // terminal is asked once, when the lambda is made; if it is not, failures are still noted but no
  // progress is written.
  ftp->SetCallBack([&, onTerminal = isatty(STDERR_FILENO) == 1](int event, const Value& value) {
    // A failure is reported under the code that it leaves in `ErrorCode`.
    if (event == static_cast<int>(ftp->ErrorCode) && failure.empty() && value.isText())
      failure = value.AsText();
    if (onTerminal) ShowProgress(event, value);
  });

  // The chain stops at the first step that fails, so nothing is sent for a login or a transfer
  // without the step before it. The two transfers take their names in opposite order, source
  // first.
  const bool copied =
      ftp->Connect(options->url) &&
      ftp->Login(GetEnv("FTP_USER").value_or("anonymous"), GetEnv("FTP_PASSWORD").value_or("")) &&
      (options->upload ? ftp->PutFile(options->local, options->remote)
                       : ftp->GetFile(options->remote, options->local));
  if (copied) return 0;
  const std::string& code = ftp->ResponseCode();
  // FTP replies that begin with 4 or 5 are refusals, and their text is added to the client's own:
  // "A" and "B" become "A; B". Without a text from the client, the last response stands alone,
  // whatever its code.
  if (code.starts_with('4') || code.starts_with('5') || failure.empty()) {
    failure += (failure.empty() ? "" : "; ") + ftp->Response();
  }
  return Fail(failure.empty() ? "the server closed the connection" : failure);
} catch (const RuntimeError& error) {
  return Fail(error.what());
}
