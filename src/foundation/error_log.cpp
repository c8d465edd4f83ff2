#include "quorvel/foundation/error_log.hpp"

#include <vector>

#include "quorvel/foundation/files.hpp"
#include "quorvel/foundation/version.hpp"
#include "quorvel/foundation/window.hpp"
#include "quorvel/host/error.hpp"
#include "quorvel/host/runtime.hpp"
#include "quorvel/host/text.hpp"
#include "quorvel/host/thread.hpp"

#include "foundation/error_text.hpp"
#include "foundation/tls_texts.hpp"
#include "platform/guarded.hpp"
#include "platform/immortal.hpp"

namespace quorvel {
namespace {

using text::Concat;
using text::crlf;

// An entry lists the functions above the one that called `QVERRORLOG`.
constexpr std::size_t firstStackLevel = 2;
constexpr std::size_t stackLevels = 11;

Guarded<std::string>& LogName() {
  static Immortal<Guarded<std::string>> name("qvlerror.log");
  return *name;
}

std::string Header(bool tls) {
  std::string header = Concat("= Quorvel LOG ==========", crlf);
  header += Concat("Date: ", DToS(Date::Today()), " ", Time(), crlf);
  header += Concat(AppName(true), ", Thread: ", std::to_string(ThreadID()), crlf);
  header += Concat(Os(), ", Quorvel: ", __GETVERSION(VersionField::ProductVersion),
                   ", Runtime: ", RuntimeVersionText(), crlf);
  if (tls) header += Concat("OpenSSL: ", Var2Char(detail::TlsVersions()), crlf);
  return header;
}

std::string Describe(const Error& error) {
  std::string lines;
  for (const std::string& line : detail::ErrorLines(error)) lines += Concat(lines.empty() ? "" : crlf, line);
  return lines;
}

std::string Describe(const Object& object, ErrorNumber code, bool tls) {
  if (const auto* error = dynamic_cast<const Error*>(&object)) return Describe(*error);
  return Concat("Socket error: ", std::to_string(code), " - ", QVSOCKETERRORTEXT(code, tls));
}

void Report(std::string message, const std::vector<StackFrame>& stack, bool tls,
            std::optional<std::string_view> fileName, bool display) {
  for (const StackFrame& frame : stack) {
    message += Concat(crlf, "Called from ", frame.procName, "(", std::to_string(frame.procLine), ")");
  }
  const std::string name = fileName ? std::string(*fileName) : ErrorLogFile();
  QVSAVETOFILE(Concat(Header(tls), message, crlf), name);
  if (display) __FLASH(message, name);
}

}  // namespace

std::string ErrorLogFile() { return LogName().Get(); }
void ErrorLogFile(std::string_view fileName) { LogName().Set(std::string(fileName)); }

void QVERRORLOG(const Value& error, ErrorNumber code, bool tls, std::optional<std::string_view> fileName,
                bool display, bool callStack) {
  const auto object = error.AsObject();
  Report(object ? Describe(*object, code, tls) : Concat(Var2Char(error), crlf),
         callStack ? CallStack(firstStackLevel, stackLevels) : std::vector<StackFrame>(), tls, fileName,
         display);
}

void QVERRORLOG(const Object& error, ErrorNumber code, bool tls, std::optional<std::string_view> fileName,
                bool display, bool callStack) {
  Report(Describe(error, code, tls),
         callStack ? CallStack(firstStackLevel, stackLevels) : std::vector<StackFrame>(), tls, fileName,
         display);
}

}  // namespace quorvel
