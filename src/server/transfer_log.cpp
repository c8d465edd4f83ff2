/*
 * Appends lines to a log file whose name follows the clock. Each Write works out the name for the
 * present moment and, when it has changed, lets go of the old file and opens the next, which
 * begins with header lines. One mutex guards directory, name and file, so that lines from several
 * threads do not mix.
 */
#include "quorvel/server/transfer_log.hpp"

#include <utility>

#include "quorvel/foundation/dates.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/host/text.hpp"

#include "foundation/file_retry.hpp"
#include "server/log_format.hpp"
#include "server/paths.hpp"

namespace quorvel {
namespace {

std::string ClockText(const DateTime& moment) { return __SEC2TIME(static_cast<int>(moment.seconds)); }

}  // namespace

qvTLog::qvTLog(std::optional<std::string> software, int timePeriod, int fields, std::string prefix)
    : FilePrefix(std::move(prefix)),
      Fields(fields),
      TimePeriod(timePeriod),
      Software(std::move(software).value_or(ProductIdentifier())) {}

// With the prefix "log", 14:07 on 5 March 2024 gives "log-2024030514.log" by hour and
// "log-202403.log" by month.
std::string qvTLog::GetFileName(Date date, std::string_view time) const {
  const std::string day = DToS(date);
  const auto name = [&](const auto&... period) { return text::Concat(FilePrefix, period..., ".log"); };
  switch (TimePeriod) {
    case LogPeriod::Hour: return name("-", day, time.substr(0, 2));
    case LogPeriod::Day: return name("-", day);
    case LogPeriod::Week: return name("-", day.substr(0, 4), text::StrZero(QVWEEK(date), 2));
    case LogPeriod::Month: return name("-", day.substr(0, 6));
    default: return name();
  }
}

std::string qvTLog::SetDir(std::string_view directory) {
  const std::lock_guard lock(mutex_);
  // A file that is open stays in use; the new directory counts from the next opening.
  logDir_ = detail::DirectoryPrefix(directory);
  if (!logDir_.empty()) CreateDir(logDir_);
  return logDir_;
}

std::string qvTLog::LogDir() const {
  const std::lock_guard lock(mutex_);
  return logDir_;
}

std::optional<std::string> qvTLog::FileName() const {
  const std::lock_guard lock(mutex_);
  return fileName_;
}

void qvTLog::Stop() {
  // Cleared before the file is closed: a Write that was waiting for the lock then returns -1 and
  // does not open the file again.
  isActive_ = false;
  Close();
}

void qvTLog::Close() {
  const std::lock_guard lock(mutex_);
  file_ = {};
}

int qvTLog::Write(std::string_view line) {
  const std::string entry = text::Concat(line, text::crlf);
  const std::lock_guard lock(mutex_);
  if (!isActive_) return -1;

  const DateTime now = Now();
  // No name is set before the first Write, so that one always counts as a change.
  if (std::string name = GetFileName(now.date, ClockText(now)); name != fileName_) {
    fileName_ = std::move(name);
    file_ = {};
  }
  return (file_ || OpenFile(now)) && file_.Write(entry) == entry.size() ? 0 : FError();
}

// Each opening appends the header, so a log that was closed and reopened within its period has
// several.
bool qvTLog::OpenFile(const DateTime& now) {
  file_ = detail::RetryWhileBusy([&] { return File::Append(logDir_ + fileName_.value_or("")); });
  if (!file_) return false;
  file_.Write(text::Concat("#Software: ", Software, "\r\n#Version: 1.0\r\n#Date: ", __DTOS(now.date), " ",
                           ClockText(now), "\r\n#Fields: ", detail::LogFieldNames(Fields), text::crlf));
  return true;
}

}  // namespace quorvel
