/*
 * Raises errors and breaks under different handlers and checks where each one ends up. A scope
 * object installs a handler for its own thread and takes it away at its end, while `Recover` turns
 * a break or an exception into a value. The stack tests check which names and lines a raised error
 * could show.
 */
#include "quorvel/host/error.hpp"

#include <gmock/gmock.h>

#include <thread>

#include "host/names.hpp"
#include "support/host.hpp"

namespace quorvel {
namespace {

TEST(ErrorBlock, IsPerThreadAndRestoredByItsScope) {
  {
    const test::ErrorRecorder recorder;
    Raise(BaseError("kept"));
    // A new thread has no handler, so the same call throws there and the recorder still holds one
    // error.
    std::thread([] { EXPECT_THROW(Raise(BaseError("thrown")), RuntimeError); }).join();
    EXPECT_EQ(recorder.errors.size(), 1);
  }
  EXPECT_THAT([] { Raise(BaseError("again", "Step")); },
              testing::ThrowsMessage<RuntimeError>("BASE: again (Step)"));
}

TEST(Recover, GivesTheBreakValueOrTheError) {
  EXPECT_FALSE(Recover([] {}).has_value());
  EXPECT_EQ(Recover([] { Break(5); }).value(), Value(5));

  const auto throwing = [] { throw std::out_of_range("too far"); };
  EXPECT_EQ(Recover(throwing)->AsObject<Error>()->description, "too far");
  EXPECT_EQ(Recover([] { throw 1; })->AsObject<Error>()->description, "Unknown exception");

  // The handler's break value replaces the error as the result, even for an exception that `Raise`
  // did not throw.
  const ErrorBlockScope scope([](const Error& error) { Break("page for " + error.description); });
  EXPECT_EQ(Recover(throwing).value(), Value("page for too far"));
}

template <class T>
[[gnu::noinline]] void TakeStack(std::vector<StackFrame>& frames, int& line) {
  // The call to `CallStack` must stay on the very next line, and the function must not be inlined,
  // or `frames[0]` would be another caller.
  line = __LINE__ + 1;
  frames = CallStack(0, 2);
}

TEST(CallStack, NamesTheCallersAndTheirLines) {
  std::vector<StackFrame> frames;
  int line = 0;
  TakeStack<std::string>(frames, line);
  ASSERT_EQ(frames.size(), 2);
  EXPECT_THAT(frames[0].procName, testing::EndsWith("TakeStack"));
  EXPECT_EQ(frames[0].procLine, line);
  EXPECT_THAT(frames[1].procName, testing::EndsWith("TestBody"));
}

TEST(CallStack, CutsSignaturesDownToTheirNames) {
  for (const auto& [signature, name] : {
           std::pair{"void construct<int>(char const*)", "construct"},
           {"static const char *ns::(anonymous namespace)::Type::Get(int) const &", "ns::Type::Get"},
           {"std::pair<int, T> {anonymous}::Make(T) [with T = int]", "Make"},
           {"bool ns::operator<(const A&, const A&)", "ns::operator<"},
           {"Type::Run() const::{lambda()#1}::operator()() const", "Type::Run::{lambda#1}::operator()"},
           {"main()::<lambda(int)>", "main"},
       }) {
    EXPECT_EQ(detail::QualifiedName(signature), name);
  }
}

}  // namespace
}  // namespace quorvel
