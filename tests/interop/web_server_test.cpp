// curl against the example server, over HTTP and over HTTPS.

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/host/text.hpp"

#include "support/certificates.hpp"
#include "support/files.hpp"
#include "support/peer.hpp"
#include "support/process.hpp"

namespace quorvel::test {
namespace {

using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

class WebServerExample : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The server is started as writable, so it gets a copy of the page in a temporary directory
    // and not the source tree.
    dir.Write("root/index.html", ReadFile(SourcePath("examples/public/index.html")));
    Command command = {
        ProgramPath("web_server"), "--port", "0", "--root", dir / "root", "--log", dir / "log", "--writable"};
    if (GetParam() == "https") {
      command.insert(command.end(),
                     {"--cert", certificates.server.certificate, "--key", certificates.server.key});
    }
    server.emplace(command);
    // Port 0 lets the system choose a free port, and the first line of output tells which. Reading
    // it also waits until the server listens. The cases append paths such as "hello?" directly, so
    // the address has to end in a slash.
    url = text::Cut(server->ReadLine(), "listening on ").after;
    ASSERT_THAT(url, StartsWith(GetParam() + "://127.0.0.1:"));
  }

  void TearDown() override {
    // The two schemes stop the server with different signals, and both must lead to an exit with
    // status 0.
    server->Signal(GetParam() == "https" ? SIGINT : SIGTERM);
    EXPECT_EQ(server->Wait(), 0);
    // Checked after the server has ended, so an upload's temporary file that outlives its request
    // fails whichever case caused it.
    EXPECT_THAT(TempFiles(), testing::Not(testing::Contains(EndsWith(".tmp"))));
  }

  std::string Curl(Command arguments) {
    // "-q" must come first for curl to skip the user's configuration file, and "--noproxy"
    // overrides proxies from the environment. Status 0 says only that the transfer worked: curl
    // also returns it for a 404 or 500, so cases that care print the code with "-w".
    arguments.insert(arguments.begin(), {"curl", "-q", "-sS", "--noproxy", "*", "--cacert", certificates.ca});
    const Outcome outcome = RunCommand(arguments);
    EXPECT_EQ(outcome.status, 0);
    return outcome.output;
  }

  TempDir dir;
  Certificates certificates;
  std::optional<Process> server;
  std::string url;
};

TEST_P(WebServerExample, KeepsAnHTTP11ConnectionAlive) {
  const std::string hello = url + "hello?";
  // num_connects counts the new connections a transfer needed: 1 and then 0 when the second
  // request reuses the first one's connection, 1 and 1 under HTTP/1.0.
  EXPECT_EQ(Curl({"-w", " %{num_connects}\n", hello, hello}), "Hello, world! 1\nHello, world! 0\n");
  EXPECT_EQ(Curl({"--http1.0", "-w", " %{num_connects}\n", hello, hello}),
            "Hello, world! 1\nHello, world! 1\n");
  EXPECT_THAT(ReadFile(dir / ("log/" + ListDir(dir / "log").at(0))), HasSubstr(" GET /hello - 200 "));
}

TEST_P(WebServerExample, CompressesItsPage) {
  const std::string page = ReadFile(dir / "root/index.html");
  // "--compressed" offers encodings and unpacks the body, so the page comes out plain and only the
  // header tells that it was deflated. Without it the header is absent and adds nothing to the
  // output.
  EXPECT_EQ(Curl({"--compressed", "-w", "%header{content-encoding}", url}), page + "deflate");
  EXPECT_EQ(Curl({"-w", "%header{content-encoding}", url}), page);
}

TEST_P(WebServerExample, EchoesABodyHoweverItIsSent) {
  const std::string body = Noise(3'000'000);
  const std::string file = "@" + dir.Write("body", body);
  // An empty "Expect:" removes the header that curl adds for large bodies, so the body follows at
  // once. With "100-continue" curl holds the body back until the server agrees; the 600 seconds
  // keep it from giving up the wait and sending anyway, which would hide a missing interim answer.
  for (const char* header : {"Expect:", "Transfer-Encoding: chunked", "Expect: 100-continue"}) {
    EXPECT_TRUE(Curl({"-H", header, "-H", "Content-Type: text/plain", "--expect100-timeout", "600",
                      "--data-binary", file, url + "echo"}) == body)
        << header;
  }
}

TEST_P(WebServerExample, ListsTheFieldsOfFormsAndUploads) {
  // The echo gives the length of each decoded value: "x+y%21" is "x y!", 4 characters.
  EXPECT_EQ(Curl({"-d", "a=1&b=x+y%21", url + "echo"}), "a 1\nb 4\n");
  EXPECT_EQ(Curl({"-F", "note=hello", "-F", "file=@" + dir.Write("upload", Noise(200'000)), url + "echo"}),
            "note 5\nfile 200000\n");
  // A page that has no use for an upload still answers as usual; TearDown() then checks that no
  // temporary file is left.
  EXPECT_EQ(Curl({"-X", "GET", "-F", "unwanted=@" + dir / "upload", url + "hello?"}), "Hello, world!");
}

TEST_P(WebServerExample, CountsPerSession) {
  // The jar is both read and written, so a name stands for one visitor. The first call finds no
  // jar and starts a new session.
  const auto count = [&](const char* jar) {
    return Curl({"-b", dir / jar, "-c", dir / jar, url + "count?"});
  };
  EXPECT_EQ(count("ann"), "1");
  EXPECT_EQ(count("ann"), "2");
  EXPECT_EQ(count("bob"), "1");
  EXPECT_EQ(count("ann"), "3");
}

TEST_P(WebServerExample, LosesNoCountOfASessionWhoseCallsComeAtOnce) {
  const std::string jar = dir / "jar";
  // This call creates the session and saves its cookie. The clients below only read the jar, so
  // they share the session and never write the file at the same time.
  ASSERT_EQ(Curl({"-c", jar, url + "count?"}), "1");
  constexpr int clients = 8;
  constexpr int calls = 200;
  // Each client makes its calls one after another on one connection, while the others make theirs.
  std::vector<std::unique_ptr<Process>> running;
  for (int client = 0; client < clients; ++client) {
    Command command = {"curl",          "-q", "-sS", "--noproxy", "*", "--cacert",
                       certificates.ca, "-b", jar,   "-w",        "\n"};
    command.insert(command.end(), calls, url + "count?");
    running.push_back(std::make_unique<Process>(command));
  }
  std::vector<int> counts;
  for (const auto& process : running) {
    const std::string output = process->ReadAll();
    for (const std::string_view line : text::Split(output, "\n")) {
      if (!line.empty()) counts.push_back(static_cast<int>(text::IntVal(line)));
    }
    EXPECT_EQ(process->Wait(), 0);
  }
  // Every call saw a count of its own.
  std::ranges::sort(counts);
  std::vector<int> expected(clients * calls);
  // The first call took 1, so the 8 * 200 = 1600 calls must see 2 to 1601, in whatever order. Two
  // calls that read the same count would leave a duplicate and a gap in the sorted list. The call
  // after them gets 1602.
  std::iota(expected.begin(), expected.end(), 2);
  EXPECT_TRUE(counts == expected) << counts.size() << " answers, the last " << counts.back();
  EXPECT_EQ(Curl({"-b", jar, url + "count?"}), std::to_string(clients * calls + 2));
}

TEST_P(WebServerExample, StoresAndDeletesFiles) {
  const std::string content = Noise(1'000'000);
  const std::string file = url + "new.bin";
  EXPECT_EQ(Curl({"-T", dir.Write("new.bin", content), "-w", " %{http_code}", file}),
            "/new.bin uploaded successfully 201");
  EXPECT_TRUE(Curl({file}) == content);
  EXPECT_EQ(Curl({"-X", "DELETE", "-w", " %{http_code}", file}), "/new.bin deleted 200");
  // The error page's text is left open; only the code is compared.
  EXPECT_THAT(Curl({"-w", " %{http_code}", file}), EndsWith(" 404"));
}

TEST_P(WebServerExample, EchoesASoapCallWithItsAttachment) {
  const std::string envelope =
      "<Envelope xmlns='http://schemas.xmlsoap.org/soap/envelope/'><Body><Echo xmlns='urn:test'>"
      "<word>a &amp; b</word></Echo></Body></Envelope>";
  EXPECT_THAT(Curl({"-H", "SOAPAction: Echo", "-H", "Content-Type: text/xml", "-d", envelope, url}),
              HasSubstr("<Body><EchoResponse xmlns='urn:test'><word>a &amp; b</word></EchoResponse></Body>"));

  const std::string attachment = Noise(200'000);
  // "=<" makes a nameless part from the file's content without sending a file name, while "@"
  // sends the attachment as an upload. curl adds its boundary to the given content type.
  const std::string answer = Curl({"-H", "SOAPAction: Echo", "-H", "Content-Type: multipart/mixed", "-F",
                                   "=<" + dir.Write("envelope", envelope) + ";type=text/xml", "-F",
                                   "file=@" + dir.Write("file", attachment), url});
  EXPECT_TRUE(text::Contains(answer, "EchoResponse"));
  EXPECT_TRUE(text::Contains(answer, attachment));
  EXPECT_THAT(answer.substr(0, answer.find(attachment)),
              AllOf(HasSubstr("name=\"file\""), Not(HasSubstr(".tmp"))));

  // A file name in a quoted string with escapes goes back in one that reads the same.
  const std::string call = "--B\r\nContent-Type: text/xml\r\n\r\n" + envelope +
                           "\r\n--B\r\nContent-Type: text/plain\r\n"
                           "Content-Disposition: attachment; filename=\"evil\\\"; x=\\\"y.txt\"\r\n\r\n" +
                           attachment + "\r\n--B--\r\n";
  // The name reads evil"; x="y.txt once unescaped. Written back without escapes, its quote would
  // end the string early and the rest would pass for a parameter named x.
  const std::string echoed =
      Curl({"-H", "SOAPAction: Echo", "-H", "Content-Type: multipart/mixed; boundary=B", "--data-binary",
            "@" + dir.Write("call", call), url});
  EXPECT_TRUE(text::Contains(echoed, attachment));
  EXPECT_THAT(echoed.substr(0, echoed.find(attachment)),
              HasSubstr("content-type: text/plain; name=\"evil\\\"; x=\\\"y.txt\"\r\n"));
}

TEST_P(WebServerExample, EchoesReferencesWrittenOutOnlyWhileTheAnswerStaysNearTheSizeOfTheCall) {
  const std::string name(200, 'n');
  // Each reference costs the call 14 bytes but stands for 20 elements with names of 200
  // characters. Written out as a start and an end tag, one such element takes 405 bytes, so 50
  // references would turn a call of under 5 kB into an answer of about 405 kB.
  const auto call = [&](int references) {
    std::string envelope = "<Envelope><Body><Echo>";
    for (int reference = 0; reference < references; ++reference) envelope += "<p href='#s'/>";
    envelope += "<s id='s'>";
    for (int element = 0; element < 20; ++element) envelope += "<" + name + "/>";
    envelope += "</s></Echo></Body></Envelope>";
    return Curl({"-H", "SOAPAction: Echo", "-H", "Content-Type: text/xml", "--data-binary", envelope, "-w",
                 " %{http_code}", url});
  };
  // Counts end tags, so 2 references to 20 elements give 40. The error answer must hold none, not
  // even a part of the copies.
  const auto copies = [&](std::string_view answer) {
    const std::string end = "</" + name + ">";
    int count = 0;
    for (auto at = answer.find(end); at != answer.npos; at = answer.find(end, at + 1)) ++count;
    return count;
  };
  const std::string echoed = call(2);
  EXPECT_EQ(copies(echoed), 40) << echoed.substr(0, 300);
  const std::string multiplied = call(50);
  EXPECT_EQ(copies(multiplied), 0) << multiplied.size();
  EXPECT_TRUE(text::Contains(multiplied, "the answer is too large")) << multiplied.substr(0, 300);
  EXPECT_THAT(echoed, EndsWith(" 200"));
  EXPECT_THAT(multiplied, EndsWith(" 500"));
}

INSTANTIATE_TEST_SUITE_P(Curl, WebServerExample, testing::Values("http", "https"),
                         [](const auto& scheme) { return scheme.param; });

TEST(WebServerStart, SaysWhyItFails) {
  const RawListener rival;
  // 65536 is one more than the highest port. A certificate without its key and an option without
  // its value are both errors of usage.
  const std::pair<Command, const char*> cases[] = {{{"--port", std::to_string(rival.Port())}, "in use"},
                                                   {{"--port", "65536"}, "no such port"},
                                                   {{"--root", "missing"}, "no such directory"},
                                                   {{"--cert", "missing", "--key", "missing"}, "certificate"},
                                                   {{"--cert", "alone"}, "usage"},
                                                   {{"--port"}, "usage"}};
  // Taken by copy, because the program's path is put in front of the arguments. RunCommand()
  // returns when the program has ended, so each of these must make the server give up rather than
  // listen.
  for (auto [command, reason] : cases) {
    command.insert(command.begin(), ProgramPath("web_server"));
    const Outcome outcome = RunCommand(command, {}, Process::Errors::Merge);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.output, HasSubstr(reason));
  }
}

}  // namespace
}  // namespace quorvel::test
