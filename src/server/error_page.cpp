/*
 * Turns an error, or another value given to an error handler, into a page that is either returned
 * or passed to `Break`. The handlers gather a report of text lines and call stack, which is then
 * laid out as HTML, plain text or a SOAP fault. Without a given format, the thread's worker
 * decides: a fault if it serves SOAP, otherwise HTML.
 */
#include "quorvel/server/error_page.hpp"

#include <utility>
#include <vector>

#include "quorvel/foundation/error_log.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/server/http_thread.hpp"
#include "quorvel/soap/soap_fault.hpp"
#include "quorvel/soap/xml_text.hpp"

#include "foundation/error_text.hpp"

namespace quorvel {
namespace {

using text::Concat;
using text::crlf;

// Above the handler and the error block that called it.
constexpr std::size_t firstStackLevel = 2;
constexpr std::size_t stackLevels = 19;

// The description and code reach only a SOAP fault; they stay unset for a value that is no
// `Error`.
struct Report {
  std::vector<std::string> lines;
  std::vector<StackFrame> stack;
  std::optional<std::string> description;
  std::optional<std::string> code;
};

Report ReportOf(const Error& error, std::vector<StackFrame> stack) {
  // The function that raised the error says more than the one that passed it on.
  if (!stack.empty() && stack.front().procName == "quorvel::Raise") stack.erase(stack.begin());
  Report report{detail::ErrorLines(error), std::move(stack)};
  if (!error.description.empty()) report.description = error.description;
  // A `subCode` goes before the system's code. With only an `osCode` of 2 the code is "OS/2"; with
  // neither it stays unset.
  if (error.subCode) {
    report.code = detail::ErrorName(error);
  } else if (error.osCode != 0) {
    report.code = "OS/" + std::to_string(error.osCode);
  }
  return report;
}

// The separators alone make the difference between HTML and text: `stackStart` comes once,
// `levelStart` before each frame.
std::string Details(const Report& report, std::string_view lineEnd, std::string_view stackStart,
                    std::string_view levelStart) {
  std::string details;
  for (const std::string& line : report.lines) details += Concat(__TAGENC(line), lineEnd);
  details += Concat("ThreadID(", std::to_string(ThreadID()), ") call stack:", stackStart);
  for (const StackFrame& frame : report.stack) {
    details += Concat(levelStart, __TAGENC(frame.procName), "(", std::to_string(frame.procLine), ")");
  }
  return details;
}

std::string Page(const Report& report, int format) {
  const std::string heading = ProductIdentifier() + " Server Error:";
  if (format == ErrorFormat::HTML) {
    return Concat("<html><body><code><b>", heading, "</b><p>", Details(report, "<br>", "<ul>", "<li>"),
                  "</ul></code></body></html>");
  }
  // Built before the format is tested because the text also serves as the detail of a SOAP fault.
  std::string message = Concat(heading, crlf, Details(report, crlf, "", crlf));
  if (format == ErrorFormat::SOAPFault) return __SOAPFAULT({}, report.description, {}, report.code, message);
  return message;
}

std::string Deliver(const Report& report, std::optional<int> format, bool leave) {
  const auto* worker = ThreadObject<qvHTTPThread>();
  // A thread without an HTTP worker gives null here, and so gets HTML.
  std::string page =
      Page(report, format.value_or(worker && worker->isSOAP ? ErrorFormat::SOAPFault : ErrorFormat::HTML));
  if (leave) Break(std::move(page));
  return page;
}

}  // namespace

std::string QVHTTPERRORHANDLER(const Error& error, std::optional<std::string_view> logFile, bool log,
                               std::optional<int> format, bool leave) {
  // Logged first, since `Deliver` may leave through `Break`.
  if (log) QVERRORLOG(error, 0, false, logFile);
  return Deliver(ReportOf(error, CallStack(firstStackLevel, stackLevels)), format, leave);
}

// Text comes back unchanged, neither logged nor passed to `Break`. By default an `Error` leaves
// and any other value returns its page.
std::string QVHTTPERRORHANDLER(const Value& error, std::optional<std::string_view> logFile, bool log,
                               std::optional<int> format, std::optional<bool> leave) {
  if (error.isText()) return error.AsText();
  if (const auto runtimeError = error.AsObject<Error>()) {
    return QVHTTPERRORHANDLER(*runtimeError, logFile, log, format, leave.value_or(true));
  }
  return Deliver({{Var2Char(error)}, CallStack(firstStackLevel, stackLevels)}, format, leave.value_or(false));
}

}  // namespace quorvel
