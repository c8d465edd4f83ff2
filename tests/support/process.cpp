#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <utility>

#include "quorvel/host/runtime.hpp"
#include "quorvel/host/text.hpp"

#include "support/files.hpp"
#include "support/require.hpp"

namespace quorvel::test {
namespace {

std::string Locate(const std::string& program) {
  if (text::Contains(program, "/")) return program;
  const std::string folders = GetEnv("PATH").value_or("/usr/bin") + ":/usr/sbin:";
  for (auto next = text::Cut(folders, ":"); next.found; next = text::Cut(next.after, ":")) {
    std::string path = text::Concat(next.before, "/", program);
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  throw std::runtime_error(program + " is not installed");
}

// Runs between fork and exec, so it makes system calls only.
[[noreturn]] void Become(const char* program, char* const* arguments, int input, int output, int errors) {
  setpgid(0, 0);
  // A test that crashes leaves no peer behind. The signal comes when the starting thread ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(errors, STDERR_FILENO);
  execv(program, arguments);
  _exit(127);
}

}  // namespace

Process::Process(const Command& command, Errors errors) {
  const std::string program = Locate(command.at(0));
  std::vector<char*> arguments;
  for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);
  arguments.front() = const_cast<char*>(program.c_str());

  std::array<int, 2> input{};
  std::array<int, 2> output{};
  // The input is a socket, because only a write to a socket can do without SIGPIPE.
  Require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input.data()), "socketpair");
  Require(pipe2(output.data(), O_CLOEXEC), "pipe");
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::array errorTargets{STDERR_FILENO, output[1], nowhere};
  const int errorTarget = errorTargets.at(static_cast<std::size_t>(errors));

  id_ = Require(fork(), "fork");
  if (id_ == 0) Become(program.c_str(), arguments.data(), input[0], output[1], errorTarget);
  setpgid(id_, id_);
  for (const int descriptor : {input[0], output[1], nowhere}) close(descriptor);
  input_ = input[1];
  output_ = output[0];
}

Process::~Process() {
  if (status_ < 0) {
    kill(-id_, SIGKILL);
    waitpid(id_, nullptr, 0);
  }
  CloseInput();
  close(output_);
}

void Process::Write(std::string_view data) const { send(input_, data.data(), data.size(), MSG_NOSIGNAL); }

void Process::CloseInput() {
  if (input_ >= 0) close(std::exchange(input_, -1));
}

bool Process::ReadMore() {
  pollfd readable{output_, POLLIN, 0};
  if (TEMP_FAILURE_RETRY(poll(&readable, 1, patience * 1000)) <= 0) {
    throw std::runtime_error("a child process fell silent after: " + pending_);
  }
  std::array<char, 65536> buffer;
  const ssize_t count = Require(TEMP_FAILURE_RETRY(read(output_, buffer.data(), buffer.size())), "read");
  pending_.append(buffer.data(), count);
  return count > 0;
}

std::string Process::ReadLine() {
  while (!text::Contains(pending_, "\n")) {
    if (!ReadMore()) throw std::runtime_error("a child process ended its output after: " + pending_);
  }
  std::string line = pending_.substr(0, pending_.find('\n'));
  pending_.erase(0, line.size() + 1);
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

std::string Process::AwaitLine(std::string_view text) {
  std::string line = ReadLine();
  while (!text::Contains(line, text)) line = ReadLine();
  return line;
}

std::string Process::ReadAll() {
  while (ReadMore()) continue;
  return std::exchange(pending_, {});
}

void Process::Signal(int signal) const {
  if (status_ < 0) kill(id_, signal);
}

int Process::Wait() {
  if (int status = 0; status_ < 0) {
    Require(TEMP_FAILURE_RETRY(waitpid(id_, &status, 0)), "waitpid");
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_;
}

Outcome RunCommand(const Command& command, std::string_view input, Process::Errors errors) {
  Process process(command, errors);
  const std::jthread feeder([&] {
    process.Write(input);
    process.CloseInput();
  });
  std::string output = process.ReadAll();
  return {process.Wait(), std::move(output)};
}

std::size_t OpenDescriptors() { return ListDir("/proc/self/fd").size(); }

std::size_t RunningThreads() { return ListDir("/proc/self/task").size(); }

}  // namespace quorvel::test
