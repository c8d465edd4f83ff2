/*
 * Walks the calling thread's stack with libbacktrace and gives the procedures in it short,
 * readable names. CallStack passes a Walk through the library to VisitFrame, which filters, skips
 * and collects frames, innermost first. Names come from the debug data or else from the symbol
 * table. ReadableName demangles them, and QualifiedName then cuts off return type, arguments and
 * template arguments.
 */
#include <backtrace.h>
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "quorvel/host/error.hpp"
#include "quorvel/host/text.hpp"

#include "host/names.hpp"

namespace quorvel {
namespace {

// Drops all text in round, angle or square brackets, nested ones too: "Box<int>::Get(int)" becomes
// "Box::Get".
std::string WithoutBrackets(std::string_view name) {
  std::string result;
  int depth = 0;
  while (!name.empty()) {
    std::size_t taken = 1;
    // The symbols after "operator" would count as brackets. For "operator()(int)" the search
    // starts at the second character, so "()" is kept and "(int)" is dropped.
    if (depth == 0 && result.ends_with("operator") && !text::IsLetter(name.front())) {
      taken = std::min(name.find('(', 1), name.size());  // the brackets in an operator's name stay
      result += name.substr(0, taken);
    } else if (text::Contains("(<[", name.substr(0, 1))) {
      ++depth;
    } else if (text::Contains(")>]", name.substr(0, 1))) {
      --depth;
    } else if (depth == 0) {
      result += name.front();
    }
    name.remove_prefix(taken);
  }
  return result;
}

// The state of one walk. VisitFrame counts `toSkip` down to 0 before it stores a frame, and stops
// at `wanted` frames.
struct Walk {
  backtrace_state* state;
  std::size_t toSkip;
  std::size_t wanted;
  std::vector<StackFrame> frames;
};

// A failed lookup shows only as a missing name or a shorter stack.
void IgnoreError(void* /*data*/, const char* /*message*/, int /*code*/) {}

// Stays null if the symbol table has no name for the address.
const char* SymbolAt(backtrace_state* state, std::uintptr_t address) {
  const char* symbol = nullptr;
  const auto keep = [](void* data, std::uintptr_t, const char* name, std::uintptr_t, std::uintptr_t) {
    *static_cast<const char**>(data) = name;
  };
  backtrace_syminfo(state, address, keep, IgnoreError, static_cast<void*>(&symbol));
  return symbol;
}

bool IsStandardLibrary(std::string_view name, const char* file) {
  return name.starts_with("std::") || name.starts_with("__gnu_cxx::") ||
         (file && text::Contains(file, "/include/c++/"));
}

int VisitFrame(void* data, std::uintptr_t address, const char* file, int line, const char* function) {
  Walk& walk = *static_cast<Walk*>(data);
  // A result other than 0 ends the walk.
  if (walk.frames.size() == walk.wanted) return 1;
  if (!function) function = SymbolAt(walk.state, address);
  std::string name = function ? detail::ReadableName(function) : "???";
  // This comes before the skipping, so library frames do not use up `toSkip`.
  if (IsStandardLibrary(name, file)) return 0;
  if (walk.toSkip > 0) {
    --walk.toSkip;
  } else {
    walk.frames.push_back({std::move(name), line});
  }
  return 0;
}

}  // namespace

std::string detail::QualifiedName(std::string_view signature) {
  // The name is later taken from behind the last space, so a trailing "const" would pass for it.
  std::string plain = text::Replace(signature, ") const", ")");
  // Removed whole, because dropping just the brackets would leave a stray "::".
  for (const char* unnamedScope : {"(anonymous namespace)::", "{anonymous}::"}) {
    plain = text::Replace(plain, unnamedScope, "");
  }
  plain = WithoutBrackets(plain);
  const std::string_view typeAndName = text::RTrim(plain, " &:");
  // The search ends where "operator" begins, so the signs of "operator*" stay. If nothing is
  // found, npos + 1 is 0 and the whole text is the name.
  const std::size_t start = typeAndName.find_last_of(" *&", typeAndName.find("operator")) + 1;
  return std::string(typeAndName.substr(start));
}

std::string detail::ReadableName(const char* mangled) {
  // A plain C name such as "f" would otherwise be read as the code of a type.
  const bool isMangled = std::string_view(mangled).size() > 2;
  // The demangler allocates with malloc, hence `std::free`. For a name it cannot read it gives
  // null, and the raw name is used.
  const std::unique_ptr<char, void (*)(void*)> demangled(
      isMangled ? abi::__cxa_demangle(mangled, nullptr, nullptr, nullptr) : nullptr, std::free);
  return QualifiedName(demangled ? demangled.get() : mangled);
}

// Not inlined, so that the 1 passed to backtrace_full leaves out just this function's own frame.
[[gnu::noinline]] std::vector<StackFrame> CallStack(std::size_t first, std::size_t count) {
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  // Created once, since libbacktrace cannot free a state. The 0 declares it single-threaded, which
  // is why the mutex is held for the whole walk.
  static backtrace_state* const state = backtrace_create_state(nullptr, 0, IgnoreError, nullptr);
  Walk walk{state, first, count, {}};
  if (state) backtrace_full(state, 1, VisitFrame, IgnoreError, &walk);
  // The outermost frames belong to the C library, which has no names for them.
  while (!walk.frames.empty() && walk.frames.back().procName == "???") walk.frames.pop_back();
  // A member is not moved implicitly on return.
  return std::move(walk.frames);
}

}  // namespace quorvel
