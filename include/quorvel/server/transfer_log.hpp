#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/host/class.hpp"
#include "quorvel/host/file.hpp"
#include "quorvel/host/value.hpp"

namespace quorvel {

/// How long a transfer log keeps to one file. Any other number means a single file.
struct LogPeriod {
  enum : int { SingleFile = 0, Hour = 1, Day = 2, Week = 3, Month = 4 };
};

/// The fields of a transfer log line, in their order; add up those wanted.
struct LogField {
  enum : int {
    Date = 1 << 0,
    ClockTime = 1 << 1,
    ClientIP = 1 << 2,
    UserName = 1 << 3,
    SiteName = 1 << 4,
    ComputerName = 1 << 5,
    ServerIP = 1 << 6,
    ServerPort = 1 << 7,
    Method = 1 << 8,
    UriStem = 1 << 9,
    UriQuery = 1 << 10,
    Status = 1 << 11,
    ErrorCode = 1 << 12,
    BytesSent = 1 << 13,
    BytesReceived = 1 << 14,
    TimeTaken = 1 << 15,
    Version = 1 << 16,
    Host = 1 << 17,
    UserAgent = 1 << 18,
    Cookie = 1 << 19,
    Referer = 1 << 20,

    Default = ClockTime | ClientIP | Method | UriStem | UriQuery | Status | ErrorCode | BytesSent |
              BytesReceived | TimeTaken | Version | Referer,
  };
};

/// The files of a transfer log in the W3C extended format: `server->TLog = QVTLOG().New();`
/// The functions are thread-safe; set the public members before a server uses the log.
class qvTLog : public virtual Object {
 public:
  /// `software` is the product identifier unless given.
  explicit qvTLog(std::optional<std::string> software = {}, int timePeriod = LogPeriod::Day,
                  int fields = LogField::Default, std::string prefix = "trans");

  /// The name of the file for a date and a time ("hh:mm:ss"), without its directory.
  std::string GetFileName(Date date, std::string_view time) const;

  /// Creates the directory for the files that are opened from now on. Returns `LogDir()`.
  std::string SetDir(std::string_view directory);
  /// Empty, or with a separator at its end.
  std::string LogDir() const;
  /// The name of the current file; nothing before the first `Write`.
  std::optional<std::string> FileName() const;

  bool isActive() const { return isActive_; }
  /// Closes the file, and drops lines until `Start`.
  void Stop();
  void Start() { isActive_ = true; }
  /// Closes the file; the next `Write` opens it again.
  void Close();

  /// Appends a line to the file of this moment. A file gets a header block each time that it is opened.
  /// Returns 0, -1 while the log is stopped, or the `FError()` of what failed.
  int Write(std::string_view line);

  std::string FilePrefix;
  int Fields;      ///< A sum of `LogField`s.
  int TimePeriod;  ///< A `LogPeriod`.
  std::string Software;
  Value Cargo;

 private:
  bool OpenFile(const DateTime& now);

  mutable std::mutex mutex_;
  std::atomic<bool> isActive_ = true;
  File file_;
  std::string logDir_;
  std::optional<std::string> fileName_;
};

inline Class<qvTLog> QVTLOG() { return ClassOf<qvTLog>(); }

}  // namespace quorvel
