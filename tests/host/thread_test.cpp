/*
 * Runs real threads through start, repetition, failure and waiting, and checks clock and date
 * arithmetic beside them. A thread repeats its body at its interval until it quits or the interval
 * is taken away, and `Synchronize` then lets the test read its results. Events posted by a thread
 * are received by the test through `AppEvent`.
 */
#include "quorvel/host/thread.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <limits>

#include "quorvel/host/class.hpp"
#include "quorvel/host/error.hpp"
#include "quorvel/host/events.hpp"
#include "quorvel/host/functions.hpp"

#include "host/clock_control.hpp"
#include "support/host.hpp"

namespace quorvel {
namespace {

constexpr Hundredths anHour = 360'000;

class Counter : public Thread {
 public:
  std::atomic<int> runs = 0;
  int ends = 0;

 private:
  void Execute() override {
    EXPECT_EQ(ThreadObject<Counter>(), this);
    EXPECT_EQ(quorvel::ThreadID(), ThreadID());
    // The first two runs return and the third quits, from inside `Recover`, which must not swallow
    // the request to quit.
    if (++runs == 3) Recover([] { Quit(); });
  }
  void AtEnd() override { ++ends; }
};

TEST(Thread, RepeatsUntilItQuitsAndCanRunAgain) {
  const auto counter = ClassOf<Counter>().New();
  counter->SetInterval(0);
  ASSERT_TRUE(counter->Start());
  ASSERT_TRUE(counter->Synchronize(0));
  EXPECT_EQ(counter->runs, 3);
  EXPECT_FALSE(counter->Failure());

  // The fourth run is followed by an hour's pause, so the thread is still active for the second
  // `Start` and the short wait. Clearing the interval has to wake it, or `Synchronize(0)` would
  // last as long as the pause.
  counter->SetInterval(anHour);
  ASSERT_TRUE(counter->Start());
  EXPECT_FALSE(counter->Start());
  EXPECT_FALSE(ThreadWaitAll(std::array<std::shared_ptr<Thread>, 1>{counter}, 1));
  counter->SetInterval(std::nullopt);
  ASSERT_TRUE(counter->Synchronize(0));
  EXPECT_EQ(counter->runs, 4);
  EXPECT_EQ(counter->ends, 2);
  EXPECT_EQ(ThreadObject(), nullptr);
}

TEST(Thread, SurvivesAnExceptionFromItsBody) {
  const auto counter = ClassOf<Counter>().New();
  counter->Start([] { throw std::logic_error("broken"); });
  ASSERT_TRUE(counter->Synchronize(0));
  EXPECT_TRUE(counter->Failure());
  EXPECT_EQ(counter->ends, 1);
}

TEST(Thread, StartsARegisteredFunctionByName) {
  Thread* ranOn = nullptr;
  std::int64_t sum = 0;
  RegisterFunction("Thread_Sum", [&](std::int64_t a, std::int64_t b) {
    ranOn = ThreadObject();
    sum = a + b;
  });
  const auto thread = ClassOf<Thread>().New();
  ASSERT_TRUE(thread->Start("THREAD_SUM", {2, 3}));
  ASSERT_TRUE(thread->Synchronize(0));
  EXPECT_EQ(ranOn, thread.get());
  EXPECT_EQ(sum, 5);
  EXPECT_FALSE(thread->Failure());

  // The text does not convert to an integer, which shows up as a failure of the run and not of
  // `Start`.
  ASSERT_TRUE(thread->Start("thread_sum", {"two"}));
  ASSERT_TRUE(thread->Synchronize(0));
  EXPECT_TRUE(thread->Failure());

  UnregisterFunction("thread_sum");
  EXPECT_FALSE(thread->Start("thread_sum"));
  EXPECT_FALSE(thread->active());
}

TEST(Thread, KeepsItsObjectAliveWhileItRuns) {
  std::promise<void> release;
  auto thread = ClassOf<Thread>().New("sleeper");
  const std::weak_ptr<Thread> watched = thread;
  // The body blocks until the promise is kept, so the thread is sure to be unfinished when the
  // last outside pointer goes.
  thread->Start([released = release.get_future().share()] { released.wait(); });
  thread.reset();
  EXPECT_FALSE(watched.expired());
  release.set_value();
  EXPECT_TRUE(test::Eventually([&] { return watched.expired(); }));
}

TEST(Thread, TakesTheLongestWaitWithoutOverflow) {
  // Turning this many hundredths into a finer unit would overflow, and a deadline that wrapped
  // into the past would end the waits at once.
  constexpr Hundredths longest = std::numeric_limits<Hundredths>::max();
  const std::array threads{ClassOf<Thread>().New()};
  threads[0]->Start([] {
    Sleep(2);
    PostAppEvent(1, {}, {}, nullptr);
    Sleep(2);
  });
  EXPECT_TRUE(AppEvent(longest));
  EXPECT_TRUE(threads[0]->Synchronize(longest));
  threads[0]->Start([] { Sleep(2); });
  EXPECT_TRUE(ThreadWaitAll(threads, longest));
}

TEST(Clock, MovesDatesAndWakesSleepers) {
  const auto sleeper = ClassOf<Thread>().New();
  const auto target = std::make_shared<XbpPartHandler>();
  sleeper->Start([&] {
    Sleep(anHour);
    PostAppEvent(7, "awake", {}, target);
  });
  EXPECT_FALSE(AppEvent(1));
  EXPECT_TRUE(test::Eventually([&] {
    // The clock is moved on every try, because one move might come before the thread has begun its
    // sleep.
    AdvanceClock(anHour * 10);
    return !sleeper->active();
  }));
  EXPECT_EQ(AppEvent()->target, target);

  const Milliseconds leapDay = 1'709'251'199'990;  // 2024-02-29 23:59:59.99
  EXPECT_EQ(ToDateTime(leapDay).date, Date(2024, 2, 29));
  EXPECT_EQ(ToDateTime(leapDay).seconds, 86399.99);
  EXPECT_EQ(ToDateTime(leapDay, 1).date, Date(2024, 3, 1));
  // One millisecond before the epoch belongs to the day before, so the division must round down
  // and not towards zero.
  EXPECT_EQ(ToDateTime(-1).date, Date(1969, 12, 31));
}

TEST(Date, KnowsTheCalendar) {
  EXPECT_EQ(DoW(Date(2024, 1, 7)), 1);
  EXPECT_EQ(Date(2001, 1, 1) - Date(2000, 1, 1), 366);
  EXPECT_EQ(DToS(SToD("09990102 and more")), "09990102");
  // 1900 was no leap year, the next two step outside years 1 to 9999, the text has seven digits,
  // and an empty date stays empty when a day is added.
  for (const Date none :
       {Date(1900, 2, 29), Date(9999, 12, 31) + 1, Date(1, 1, 1) - 1, SToD("2024011"), Date() + 1}) {
    EXPECT_TRUE(none.isEmpty()) << DToS(none);
  }
}

}  // namespace
}  // namespace quorvel
