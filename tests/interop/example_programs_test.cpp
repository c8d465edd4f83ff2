// The example programs and the programs of the README and the guides, run as a user would copy them: against
// a server whose answer has a head over the client's limit, and without their arguments.

#include <gmock/gmock.h>

#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvel/host/text.hpp"

#include "support/files.hpp"
#include "support/peer.hpp"
#include "support/process.hpp"

namespace quorvel::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// The C++ blocks with a `main` of a page, in the order in which the build numbers them.
std::vector<std::string> PagePrograms(const std::string& page) {
  const std::string text = ReadFile(SourcePath(page));
  const std::regex block("```cpp\n([^`]*(`[^`]+)*)```");
  std::vector<std::string> programs;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), block); match != std::sregex_iterator();
       ++match) {
    if (text::Contains((*match)[1].str(), "int main(")) programs.push_back((*match)[1].str());
  }
  return programs;
}

// The built program of the first block of `page` that holds `sought`.
std::string PageProgram(const std::string& page, std::string_view sought) {
  const std::vector<std::string> programs = PagePrograms(page);
  for (std::size_t index = 0; index < programs.size(); ++index) {
    if (text::Contains(programs[index], sought)) {
      const std::string stem = page.substr(page.rfind('/') + 1, page.rfind('.') - page.rfind('/') - 1);
      return ProgramPath("doc_" + stem + "_" + std::to_string(index + 1));
    }
  }
  throw std::runtime_error(page + " has no program with " + std::string(sought));
}

const std::vector<std::string> pages = {"README.md",        "docs/clients.md", "docs/ftp.md",
                                        "docs/payloads.md", "docs/server.md",  "docs/soap.md",
                                        "docs/sockets.md"};

// Answers each request, after reading its body, with a head of `size` bytes: a Set-Cookie fills it. A
// request to /socket gets a WebSocket handshake answer.
class HeadServer {
 public:
  explicit HeadServer(std::size_t size)
      : server_([size](RawConnection& connection) {
          const std::string head = connection.ReadUntil("\r\n\r\n");
          const std::string lowered = text::Lower(head);
          const auto length = text::Cut(lowered, "\r\ncontent-length: ");
          if (length.found) connection.Read(std::stoul(std::string(text::Cut(length.after, "\r\n").before)));
          const bool upgrade = text::Contains(head, " /socket ");
          std::string answer =
              upgrade ? "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      : "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n";
          const std::string cookie = "Set-Cookie: big=";
          answer += cookie + std::string(size - answer.size() - cookie.size() - 4, 'c') + "\r\n\r\n";
          connection.Send(answer + (upgrade ? "" : "body\n"));
          connection.ReadToEnd();  // until the program has gone
        }) {}

  std::string Url(std::string_view path = "/") const { return server_.Url(path); }
  std::string SocketUrl() const { return "ws://127.0.0.1:" + std::to_string(server_.Port()) + "/socket"; }

 private:
  ScriptedServer server_;
};

// Each one's command, given the server.
using Invocation = std::function<Command(const HeadServer&)>;

std::vector<std::pair<std::string, Invocation>> HTTPClients() {
  return {
      {"hello_client",
       [](const HeadServer& server) { return Command{ProgramPath("hello_client"), server.Url()}; }},
      {"the README's client",
       [](const HeadServer& server) {
         return Command{PageProgram("README.md", "QVHTTPCLIENT"), server.Url()};
       }},
      {"http_get", [](const HeadServer& server) { return Command{ProgramPath("http_get"), server.Url()}; }},
  };
}

TEST(ExamplePrograms, EndWithTheMessageAndAStatusWhenAnAnswerHeadIsOverTheLimit) {
  std::vector<std::pair<std::string, Invocation>> clients = HTTPClients();
  clients.insert(
      clients.end(),
      {{"soap_call",
        [](const HeadServer& server) { return Command{ProgramPath("soap_call"), server.Url(), "Echo"}; }},
       {"ws_send",
        [](const HeadServer& server) { return Command{ProgramPath("ws_send"), server.SocketUrl(), "hi"}; }},
       {"the WebSocket program of the clients' guide", [](const HeadServer& server) {
          return Command{PageProgram("docs/clients.md", "QVWEBSOCKET"), server.SocketUrl()};
        }}});
  for (const std::size_t size : {16'385, 17'100}) {
    const HeadServer server(size);
    for (const auto& [name, invocation] : clients) {
      const Outcome outcome = RunCommand(invocation(server), {}, Process::Errors::Merge);
      EXPECT_TRUE(outcome.status > 0 && outcome.status < 128) << name << " ended with " << outcome.status;
      EXPECT_THAT(outcome.output, AllOf(HasSubstr("99003"), HasSubstr("HTTP header size limit exceeded"),
                                        Not(HasSubstr("terminate"))))
          << name;
    }
  }
}

TEST(ExamplePrograms, StillPrintTheBodyUnderAHeadOfAnyOrdinarySize) {
  for (const std::size_t size : {200, 4'000, 16'000, 16'383, 16'384}) {
    const HeadServer server(size);
    for (const auto& [name, invocation] : HTTPClients()) {
      const Outcome outcome = RunCommand(invocation(server));
      EXPECT_EQ(outcome.status, 0) << name << " under a head of " << size;
      EXPECT_EQ(outcome.output, "body\n") << name << " under a head of " << size;
    }
  }
}

TEST(ExamplePrograms, SayHowTheyAreUsedAndConnectNowhereWithoutTheirArguments) {
  const std::vector<Command> commands = {
      {ProgramPath("hello_client")},
      {PageProgram("README.md", "QVHTTPCLIENT")},
      {PageProgram("docs/clients.md", "QVWEBSOCKET")},
      {PageProgram("docs/sockets.md", "HEAD / HTTP/1.0"), loopback, loopback},
      {ProgramPath("ws_send")},
      {ProgramPath("http_get")},
      {ProgramPath("soap_call")},
      {ProgramPath("ftp_copy")},
  };
  for (const Command& command : commands) {
    const Outcome outcome = RunCommand(command, {}, Process::Errors::Merge);
    EXPECT_TRUE(outcome.status > 0 && outcome.status < 128) << command[0] << " ended with " << outcome.status;
    EXPECT_THAT(outcome.output, HasSubstr("usage: ")) << command[0];
  }
}

TEST(ExamplePrograms, SayWhyAnOrdinaryFailureEndsThem) {
  const ScriptedServer refusing([](RawConnection& connection) {
    connection.ReadUntil("\r\n\r\n");
    connection.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    connection.ReadToEnd();
  });
  const std::string socketUrl = "ws://127.0.0.1:" + std::to_string(refusing.Port()) + "/socket";
  const std::pair<Command, std::string> cases[] = {
      {{PageProgram("docs/clients.md", "QVWEBSOCKET"), socketUrl},
       "Server: failed websocket upgrade request"},
      // There are no such files in the folder that it runs in.
      {{PageProgram("docs/clients.md", "company-ca.pem")}, "company-ca.pem or me.p12 cannot be read"},
  };
  for (const auto& [command, reason] : cases) {
    const Outcome outcome = RunCommand(command, {}, Process::Errors::Merge);
    EXPECT_EQ(outcome.status, 1) << command[0];
    EXPECT_THAT(outcome.output, HasSubstr(reason)) << command[0];
  }
}

// What a copied program does with a runtime error is there to read, for those that this test cannot make meet
// one too.
TEST(ExamplePrograms, EachCatchesTheLibrarysRuntimeErrors) {
  std::vector<std::pair<std::string, std::string>> programs;
  for (const std::string& page : pages) {
    const std::vector<std::string> blocks = PagePrograms(page);
    ASSERT_FALSE(blocks.empty()) << page;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
      programs.emplace_back(page + " #" + std::to_string(index + 1), blocks[index]);
    }
  }
  for (const std::string& name : ListDir(SourcePath("examples"))) {
    if (name.ends_with(".cpp")) programs.emplace_back(name, ReadFile(SourcePath("examples/" + name)));
  }
  for (const auto& [name, source] : programs) {
    EXPECT_TRUE(std::regex_search(source, std::regex(R"(\} catch \(const (RuntimeError|std::exception)& )")))
        << name;
  }
}

}  // namespace
}  // namespace quorvel::test
