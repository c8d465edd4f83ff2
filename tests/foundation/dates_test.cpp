/*
 * Checks date texts, offsets from GMT, week numbers and tick counts under a clock that the tests
 * set. The fixture fixes the zone and the time before each test, which then moves the clock or
 * changes the offset as it needs. The offset outlives a test, so the fixture puts it back
 * afterwards. Because the clock runs on, texts of the current time are compared only up to the
 * minute.
 */
#include "quorvel/foundation/dates.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "quorvel/foundation/timing.hpp"

#include "host/clock_control.hpp"
#include "support/alone.hpp"
#include "support/files.hpp"

namespace quorvel {
namespace {

constexpr Milliseconds hour = 3'600'000;
constexpr Milliseconds newYear2024 = 1'704'067'200'000;
constexpr Milliseconds summerTimeBegins = 1'711'846'800'000;  // 31 March 2024, 01:00 UTC

// Central Europe, at 01:00 local time on 1 January 2024.
class Dates : public testing::Test {
 protected:
  // TZ is already set here, since members are initialised before this body, and tzset makes the C
  // library read it.
  Dates() {
    tzset();
    SetClock(newYear2024);
  }
  // The offset is set back, in minutes, while TZ still applies. Only then is TZ removed and read
  // anew.
  ~Dates() override {
    QVTIMEZONEOFFSET(LocalOffset(UnixTime()) / 60.0);
    zone.reset();
    tzset();
  }

  // One hour ahead of UTC, two from the last Sunday of March to the last Sunday of October. It is
  // optional so that the destructor can end it before calling tzset.
  std::optional<test::ScopedEnv> zone{std::in_place, "TZ", "CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST_F(Dates, GmtTextAgreesWithTheCLibrary) {
  for (std::time_t moment = -2'000'000'000; moment < 8'000'000'000; moment += 9'999'991) {
    std::tm fields{};
    std::array<char, 64> expected{};
    ASSERT_NE(
        std::strftime(expected.data(), expected.size(), "%a, %d %b %Y %T GMT", gmtime_r(&moment, &fields)),
        0U);
    // Milliseconds are rounded down even before 1970: second -2 gives -2000 + 999 = -1001, which
    // must still read as -2 and not as -1.
    ASSERT_EQ(QVGMTDATE(moment * 1000 + 999), expected.data());
  }
}

TEST_F(Dates, LocalTimesCrossMidnightInBothDirections) {
  const Date day(2024, 1, 2);
  EXPECT_EQ(QVGMTDATE(day, "00:30:00"), "Mon, 01 Jan 2024 23:30:00 GMT");
  // An empty date means today, whose local midnight is 23:00 GMT of the day before.
  EXPECT_EQ(QVGMTDATE(Date(), 0), "Sun, 31 Dec 2023 23:00:00 GMT");
  EXPECT_TRUE(QVGMTDATE(day).starts_with("Tue, 02 Jan 2024 00:00:"));
  QVTIMEZONEOFFSET(-60);
  EXPECT_EQ(QVGMTDATE(day, "23:00:00"), "Wed, 03 Jan 2024 00:00:00 GMT");
  QVTIMEZONEOFFSET(0);
  // 86399.6 rounds up to 86400 seconds, which is midnight of the next day.
  EXPECT_EQ(QVGMTDATE(day, 86399.6), "Wed, 03 Jan 2024 00:00:00 GMT");
  // A huge time must not carry the date beyond its last year.
  EXPECT_TRUE(QVGMTDATE(Date(9999, 12, 31), 1e30).starts_with("Fri, 31 Dec 9999"));
}

TEST_F(Dates, ReadsTwelveHourTimes) {
  for (const auto& [text, expected] : {std::pair{"12:30:00 PM", "12:30:00"},
                                       {"01:15:00 pm", "13:15:00"},
                                       {"12:05:00 AM", "00:05:00"},
                                       {"07:05:09", "07:05:09"},
                                       {"07", "07:00:00"}}) {
    EXPECT_EQ(__SEC2TIME(TimeOfDay(text).SinceMidnight().value_or(-1)), expected);
  }
}

TEST_F(Dates, GmtStaysRightWhenDaylightSavingBegins) {
  // The clock goes from 00:00 to 02:00 UTC and passes the change at 01:00, so the offset has to
  // follow from 60 to 120 minutes.
  SetClock(summerTimeBegins - hour);
  EXPECT_TRUE(QVGMTDATE().starts_with("Sun, 31 Mar 2024 00:00:"));
  AdvanceClock(2 * hour);
  EXPECT_EQ(QVTIMEZONEOFFSET(), 120);
  EXPECT_TRUE(QVGMTDATE().starts_with("Sun, 31 Mar 2024 02:00:"));
  EXPECT_NEAR(QVUTCDATETIME().seconds, 7200, 59);
  EXPECT_EQ(QVGMTDATE(newYear2024), "Mon, 01 Jan 2024 00:00:00 GMT");
}

TEST_F(Dates, AnOffsetOfTheApplicationShiftsGmtAndIsLimitedToADay) {
  EXPECT_TRUE(QVGMTDATE().starts_with("Mon, 01 Jan 2024 00:00:"));
  // The call returns the offset that it replaces. GMT is the local 01:00 less the new two hours,
  // hence 23:00 on the day before.
  EXPECT_EQ(QVTIMEZONEOFFSET(120), 60);
  EXPECT_TRUE(QVGMTDATE().starts_with("Sun, 31 Dec 2023 23:00:"));
  EXPECT_EQ(QVUTCDATETIME().date, Date(2023, 12, 31));
  EXPECT_EQ(QVTIMEZONEOFFSET(3000), 120);
  // The returned 1440 shows that 3000 was cut to the minutes of one day.
  EXPECT_EQ(QVTIMEZONEOFFSET(-1.51), 1440);
  EXPECT_EQ(QVTIMEZONEOFFSET(), -1.5);
}

TEST_F(Dates, XmlTextKeepsTheOffsetOfItsFirstCall) {
  // The first call in a process fixes the offset, so this test needs a process of its own.
  if (test::RanAlone()) return;
  QVTIMEZONEOFFSET(-330);
  EXPECT_EQ(QVXMLDATETIME(Date(2024, 2, 29), "01:15:00 PM"), "2024-02-29T13:15:00.0000000-05:30");
  QVTIMEZONEOFFSET(0);
  EXPECT_EQ(QVXMLDATETIME({}, 1), "2024-01-01T00:00:01.0000000-05:30");
}

TEST_F(Dates, WeeksAndLogForms) {
  // Weeks begin on Sunday, and 1 January 2022 is a week by itself. The year 2000 also began on a
  // Saturday and had 366 days: 1 + 52 * 7 = 365, which leaves its last day for week 54.
  EXPECT_EQ(QVWEEK(Date(2022, 1, 1)), 1);  // a Saturday
  EXPECT_EQ(QVWEEK(Date(2022, 1, 2)), 2);
  EXPECT_EQ(QVWEEK(Date(2000, 12, 31)), 54);
  EXPECT_EQ(__DTOS(Date()), "    -  -  ");
  EXPECT_EQ(__SEC2TIME(3661.5), "01:01:02");
  EXPECT_EQ(__SEC2TIME(90000), "25:00:00");
}

TEST_F(Dates, UpTimeCountsAcrossMidnight) {
  // From 22:30 on 29 December two full days lead to 31 December, and 2:30 more to 01:00.
  const UpTime up = UpTimeSince({Date(2023, 12, 29), 22.5 * 3600});
  EXPECT_EQ(std::tuple(up.days, up.hours, up.minutes), std::tuple(2, 2, 30));
  EXPECT_EQ(UpTimeSince({}), UpTime());
  EXPECT_EQ(UpTimeSince({Date(2024, 1, 2), 0}), UpTime());
}

TEST_F(Dates, TimeoutsAndRatesSurviveTheWrapOfTheTickCount) {
  // Brings the tick count to 60,000 before its wrap.
  AdvanceClock(static_cast<Tick>(-60'000 - QVGETTICKCOUNT()));
  const Tick start = QVGETTICKCOUNT();
  const RateCheck check(2);
  EXPECT_FALSE(check.TooSlow(0));
  EXPECT_FALSE(__ISTIMEOUT(start, 50'000));

  AdvanceClock(100'000);
  // The count is now about 40,000 and below start, yet the difference taken in Tick still gives
  // 100,000.
  ASSERT_LT(QVGETTICKCOUNT(), start);
  EXPECT_TRUE(__ISTIMEOUT(start, 99'999));
  EXPECT_FALSE(__ISTIMEOUT(start, 150'000));
  EXPECT_TRUE(check.TooSlow(199'999));
  EXPECT_FALSE(check.TooSlow(300'000));
  // A rate of 0 demands nothing, so even no data at all is enough.
  EXPECT_FALSE(RateCheck(0, start).TooSlow(0));
}

}  // namespace
}  // namespace quorvel
