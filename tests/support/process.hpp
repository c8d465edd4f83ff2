#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::test {

using Command = std::vector<std::string>;

/// Debian's own interpreter, which sees Debian's Python packages.
inline const std::string python = "/usr/bin/python3";

/// A child process, found on PATH or in /usr/sbin, with pipes to its standard input and from its standard
/// output. It is ended, with any children of its own, when the object goes.
class Process {
 public:
  enum class Errors { Inherit, Merge, Discard };

  explicit Process(const Command& command, Errors errors = Errors::Inherit);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int Id() const { return id_; }

  void Write(std::string_view data) const;
  void CloseInput();

  /// The next line of output, without its end. Throws if none comes.
  std::string ReadLine();
  /// Skips to the next line that holds `text`, and returns it.
  std::string AwaitLine(std::string_view text);
  /// The rest of the output.
  std::string ReadAll();

  void Signal(int signal) const;
  /// Waits for the end. Returns the exit status, or 128 plus the signal.
  int Wait();

 private:
  bool ReadMore();

  int id_ = -1;
  int input_ = -1;
  int output_ = -1;
  int status_ = -1;
  std::string pending_;
};

struct Outcome {
  int status = 0;
  std::string output;
};

/// Runs a command to its end.
Outcome RunCommand(const Command& command, std::string_view input = {},
                   Process::Errors errors = Process::Errors::Inherit);

/// What this process holds at the moment.
std::size_t OpenDescriptors();
std::size_t RunningThreads();

}  // namespace quorvel::test
