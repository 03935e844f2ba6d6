// Tests of CDate and CTime: checks, order, zones and text forms.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "records.h"
#include "srm/datetime.h"
#include "support/zone.h"

namespace {

using Date = FixedClockTest;
using TimeOfDay = FixedClockTest;

// The day check takes every fourth year as a leap year, so 29 February passes for 1900 and 2100,
// which have only 28 days in the calendar, and fails for 2023. Years run from 1 to 32767.
TEST_F(Date, KeepsOnlyValidDates) {
  const struct {
    Date_t date;
    bool valid;
  } kCases[] = {
      {{2024, 2, 29}, true},  {{1900, 2, 29}, true},  {{2100, 2, 29}, true},
      {{2023, 2, 29}, false}, {{2023, 2, 28}, true},  {{2024, 4, 31}, false},
      {{2024, 4, 30}, true},  {{2024, 12, 31}, true}, {{2024, 0, 1}, false},
      {{2024, 13, 1}, false}, {{2024, 5, 0}, false},  {{0, 5, 17}, false},
      {{-1, 5, 17}, false},   {{1, 1, 1}, true},      {{32767, 12, 31}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(describe(c.date));
    // The value starts out as a real date, so finding 0-0-0 after a refused set proves that the
    // refusal cleared it.
    CDate date(Date_t{2000, 1, 1});
    EXPECT_EQ(date.set(c.date), c.valid);
    EXPECT_EQ(describe(date.date()), c.valid ? describe(c.date) : "0-0-0");
    EXPECT_EQ(date.empty(), !c.valid);
    CDate byParts;
    // The cast turns year -1 into 65535, which is above 32767 and so still refused; that lets both
    // overloads share one expected result.
    EXPECT_EQ(byParts.set(static_cast<unsigned short>(c.date.year), c.date.month, c.date.day),
              c.valid);
  }
  CDate date;
  EXPECT_FALSE(date.set(40000, 1, 1));  // no year above 32767 fits the record
  EXPECT_TRUE(date.empty());
}

TEST_F(Date, TheRecordConstructorDoesNotValidate) {
  const Date_t odd{2024, 13, 45};
  CDate held(odd);
  EXPECT_EQ(describe(held.date()), "2024-13-45");
  EXPECT_FALSE(held.empty());
  // Assigning the same record does validate it and leaves the value empty. Code that needs a
  // checked date has to go through set or assignment.
  held = odd;
  EXPECT_TRUE(held.empty());
  const CDate copy{CDate(odd)};
  EXPECT_EQ(describe(copy.date()), "2024-13-45");
}

TEST_F(Date, TakesTodayAndTimestampRecords) {
  setNow(1715990399);  // 2024-05-17 23:59:59 UTC, already the 18th in central Europe
  EXPECT_EQ(describe(CDate().date()), "2024-5-17");
  CDate date(Date_t{2000, 1, 1});
  EXPECT_EQ(describe(date.set()), "2024-5-17");
  date = stamp(2023, 12, 31, 10, 20, 30);
  EXPECT_EQ(describe(date.date()), "2023-12-31");
  date = stamp(2023, 2, 29);
  EXPECT_TRUE(date.empty());
  CDate assigned(Date_t{1, 1, 1});
  assigned = CDate(Date_t{2024, 13, 45});  // a copy, unvalidated
  EXPECT_EQ(describe(assigned.date()), "2024-13-45");
}

// The sign places the value against the argument: 17 May compared with 18 May is DT_Negative.
// CDateTime::compare answers the other way round.
TEST_F(Date, ComparesEarlierAsMinusOne) {
  const CDate may17(Date_t{2024, 5, 17});
  const struct {
    Date_t other;
    DT_CompareReturn want;
  } kCases[] = {
      {{2024, 5, 18}, DT_Negative}, {{2024, 5, 16}, DT_Positive}, {{2024, 5, 17}, DT_Equal},
      {{2025, 1, 1}, DT_Negative},  {{2024, 4, 30}, DT_Positive}, {{-1, 12, 31}, DT_Positive},
  };
  // Year decides before month and month before day: 30 April has the larger day but is still
  // earlier than 17 May. Year -1 gets this far because the constructor leaves it unchecked, and it
  // sorts as a signed number.
  for (const auto& c : kCases) {
    SCOPED_TRACE(describe(c.other));
    EXPECT_EQ(may17.compare(c.other), c.want);
    EXPECT_EQ(may17.compare(CDate(c.other)), c.want);
    EXPECT_EQ(may17 == c.other, c.want == DT_Equal);
    EXPECT_EQ(may17 != c.other, c.want != DT_Equal);
    EXPECT_EQ(may17 < c.other, c.want == DT_Negative);
    EXPECT_EQ(may17 <= c.other, c.want != DT_Positive);
    EXPECT_EQ(may17 > c.other, c.want == DT_Positive);
    EXPECT_EQ(may17 >= c.other, c.want != DT_Negative);
    EXPECT_EQ(may17 < CDate(c.other), c.want == DT_Negative);
    EXPECT_EQ(may17 >= CDate(c.other), c.want != DT_Negative);
  }
}

TEST_F(Date, FormatsNarrowAndWide) {
  const struct {
    Date_t date;
    const char* mmddyyyy;
    const char* xml;
    const char* odbc;
    const char* odbcPlus;
  } kCases[] = {
      {{2024, 5, 17}, "05-17-2024", "2024-05-17", "{d'2024-05-17'}", "{d+'2024-05-17+'}"},
      {{0, 0, 0}, "00-00-0000", "0000-00-00", "{d'0000-00-00'}", "{d+'0000-00-00+'}"},
      {{7, 1, 2}, "01-02-0007", "0007-01-02", "{d'0007-01-02'}", "{d+'0007-01-02+'}"},
      {{12345, 10, 11}, "10-11-12345", "12345-10-11", "{d'12345-10-11'}", "{d+'12345-10-11+'}"},
      // Fields as held, unvalidated, printed the way printf prints them.
      {{-5, 65535, 7},
       "65535-07--0005",
       "-0005-65535-07",
       "{d'-0005-65535-07'}",
       "{d+'-0005-65535-07+'}"},
  };
  // The widths are minimums that pad but do not cut: year 7 becomes 0007 and 12345 keeps five
  // digits. The sign doesn't count towards the four, so -5 prints as -0005.
  for (const auto& c : kCases) {
    SCOPED_TRACE(describe(c.date));
    const CDate date(c.date);
    std::string s = "old";
    std::wstring w = L"old";
    EXPECT_EQ(date.formatMMDDYYYY(s), c.mmddyyyy);
    EXPECT_EQ(date.formatMMDDYYYY(w), widened(c.mmddyyyy));
    EXPECT_EQ(date.formatXMLDate(s), c.xml);
    EXPECT_EQ(date.formatXMLDate(w), widened(c.xml));
    EXPECT_EQ(date.formatODBCDate(s, false), c.odbc);
    EXPECT_EQ(date.formatODBCDate(w, false), widened(c.odbc));
    EXPECT_EQ(date.formatODBCDate(s, true), c.odbcPlus);
    // The address shows that the formatter returns the caller's own string, so the result is valid
    // only as long as that string.
    EXPECT_EQ(&date.formatODBCDate(w, true), &w);
    EXPECT_EQ(w, widened(c.odbcPlus));
  }
}

TEST_F(TimeOfDay, KeepsValidTimesAsGiven) {
  CTime time;
  // The second argument true says that the time is already UTC, so it is stored with no zone shift
  // and keeps its fraction.
  EXPECT_TRUE(time.set(Time_t{23, 59, 59, 123}, true));
  EXPECT_EQ(describe(time.time()), "23:59:59.123");
  EXPECT_EQ(time.seconds(), 86399u);
  EXPECT_TRUE(time == (Time_t{23, 59, 59, 123}));
  EXPECT_FALSE(time == (Time_t{23, 59, 59, 0}));  // the fraction counts

  const Time_t kInvalid[] = {{24, 0, 0, 0}, {23, 60, 0, 0}, {23, 0, 60, 0}, {65535, 0, 0, 0}};
  for (const Time_t& t : kInvalid) {
    SCOPED_TRACE(describe(t));
    CTime value(Time_t{1, 2, 3, 0}, true);
    EXPECT_FALSE(value.set(t, true));
    EXPECT_TRUE(value.empty());
    EXPECT_FALSE(value.set(t, false));
    EXPECT_TRUE(value.empty());
    EXPECT_FALSE(value.set(t.hour, t.minute, t.second, true));
  }
}

TEST_F(TimeOfDay, TakesTheClockAndTimestampRecords) {
  setNow(1715941230);  // 10:20:30 UTC
  EXPECT_EQ(describe(CTime().time()), "10:20:30.0");
  CTime time(Time_t{1, 2, 3, 4}, true);
  EXPECT_EQ(describe(time.set()), "10:20:30.0");
  time = stamp(2024, 5, 17, 11, 12, 13, 99);
  EXPECT_EQ(describe(time.time()), "11:12:13.99");
  time = Time_t{24, 0, 0, 0};
  EXPECT_TRUE(time.empty());
  time = Time_t{8, 0, 0, 0};
  const CTime copy(time);
  EXPECT_EQ(describe(copy.time()), "8:0:0.0");
}

// A time of day carries no date, so the offset is the one the zone applies at the current clock,
// daylight time included. The result wraps within the day: 22:15:10 in a US Eastern winter plus
// five hours is 27:15:10, stored as 3:15:10, and 5:00 at +05:30 is -0:30, stored as 23:30.
TEST_F(TimeOfDay, ConvertsLocalTimeToUtcAroundMidnight) {
  const struct {
    const char* tz;
    std::int64_t now;
    Time_t local;
    const char* utc;
  } kCases[] = {
      {kCentralEurope, kWinter, {0, 30, 0, 5}, "23:30:0.0"},
      {kCentralEurope, kWinter, {1, 0, 0, 0}, "0:0:0.0"},
      {kCentralEurope, kSummer, {1, 30, 0, 0}, "23:30:0.0"},  // daylight time: two hours
      {kCentralEurope, kSummer, {12, 0, 0, 0}, "10:0:0.0"},
      {"WAT1", kWinter, {23, 0, 0, 0}, "0:0:0.0"},  // one hour west: never 24:00:00
      {kUsEastern, kWinter, {22, 15, 10, 0}, "3:15:10.0"},
      {kUsEastern, kSummer, {22, 15, 10, 0}, "2:15:10.0"},
      {"<+0530>-5:30", kSummer, {5, 0, 0, 0}, "23:30:0.0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.tz) + " " + describe(c.local));
    ScopedZone zone(c.tz);
    setNow(c.now);
    CTime time;
    EXPECT_TRUE(time.set(c.local, false));
    EXPECT_EQ(describe(time.time()), c.utc);
    // Parts and a count of seconds carry no fraction, yet they have to match the record form,
    // because a conversion drops the record's fraction: 5 in the first case comes out as 0.
    EXPECT_TRUE(time.set(c.local.hour, c.local.minute, c.local.second, false));
    EXPECT_EQ(describe(time.time()), c.utc);
    EXPECT_TRUE(time.set(c.local.hour * 3600u + c.local.minute * 60u + c.local.second, false));
    EXPECT_EQ(describe(time.time()), c.utc);
    EXPECT_EQ(describe(CTime(c.local, false).time()), c.utc);
  }
}

TEST_F(TimeOfDay, SetFromSecondsSinceMidnight) {
  // With a zone east of UTC a converted midnight would come out as an hour of the previous
  // evening, so an empty result below proves that no shift took place.
  ScopedZone zone(kCentralEurope);
  CTime time;
  EXPECT_TRUE(time.set(3600u, true));
  EXPECT_EQ(describe(time.time()), "1:0:0.0");
  EXPECT_TRUE(time.set(86399u, true));
  EXPECT_EQ(describe(time.time()), "23:59:59.0");
  // Midnight at either end is the empty time, not converted.
  EXPECT_TRUE(time.set(86400u, false));
  // 86400 is accepted as the end of the day but stored as 0:0:0, so it can't be told from a count
  // of 0.
  EXPECT_TRUE(time.empty());
  time.set(3600u, true);
  EXPECT_TRUE(time.set(0u, false));
  EXPECT_TRUE(time.empty());
  // More than a day is refused and changes nothing.
  time.set(Time_t{5, 6, 7, 8}, true);
  // An oversized count leaves the old time in place, unlike an invalid record, which empties it.
  EXPECT_FALSE(time.set(86401u, true));
  EXPECT_EQ(describe(time.time()), "5:6:7.8");
}

TEST_F(TimeOfDay, AnUnreadableZoneLeavesTheLocalTimeUnconverted) {
  ScopedZone zone(kCentralEurope);
  failZoneReadings(EIO);
  CTime time;
  // False doesn't mean empty here: the time is valid and kept as given, fraction included, but it
  // is still local and not UTC. A caller that ignores the result goes on with an unshifted time.
  EXPECT_FALSE(time.set(Time_t{0, 30, 0, 7}, false));
  EXPECT_EQ(describe(time.time()), "0:30:0.7");
  EXPECT_FALSE(time.set(1800u, false));
  EXPECT_EQ(describe(time.time()), "0:30:0.0");
  EXPECT_TRUE(time.set(Time_t{23, 30, 0, 0}, true));
  std::string text;
  EXPECT_EQ(time.formatLocalHHMMSS(text), "23:30:00");  // printed as stored
}

// A shift may span up to a day either way, and anything longer is refused with the time untouched.
// Within that the clock wraps: 23:00 plus 90 minutes is 24:30, stored as 0:30. A shift that moves
// the time drops the fraction, while zero or a whole day ends on the same time and keeps it, so
// 10:0:0.9 stays.
TEST_F(TimeOfDay, ShiftsWrapAroundTheClock) {
  const struct {
    const char* what;
    Time_t from;
    std::function<bool(CTime&)> shift;
    bool done;
    const char* want;
  } kCases[] = {
      {"an hour on", {23, 30, 0, 9}, [](CTime& t) { return t.bySeconds(3600); }, true, "0:30:0.0"},
      {"an hour back",
       {0, 30, 0, 9},
       [](CTime& t) { return t.bySeconds(-3600); },
       true,
       "23:30:0.0"},
      {"a second back", {0, 0, 1, 0}, [](CTime& t) { return t.bySeconds(-1); }, true, "0:0:0.0"},
      {"two seconds back",
       {0, 0, 1, 0},
       [](CTime& t) { return t.bySeconds(-2); },
       true,
       "23:59:59.0"},
      {"a day", {10, 0, 0, 9}, [](CTime& t) { return t.bySeconds(86400); }, true, "10:0:0.9"},
      {"a day back", {10, 0, 0, 9}, [](CTime& t) { return t.bySeconds(-86400); }, true, "10:0:0.9"},
      {"nothing", {10, 0, 0, 9}, [](CTime& t) { return t.bySeconds(0); }, true, "10:0:0.9"},
      {"over a day", {10, 0, 0, 9}, [](CTime& t) { return t.bySeconds(86401); }, false, "10:0:0.9"},
      {"over a day back",
       {10, 0, 0, 9},
       [](CTime& t) { return t.bySeconds(-86401); },
       false,
       "10:0:0.9"},
      {"minutes", {23, 0, 0, 0}, [](CTime& t) { return t.byMinutes(90); }, true, "0:30:0.0"},
      {"minutes back", {0, 30, 0, 0}, [](CTime& t) { return t.byMinutes(-90); }, true, "23:0:0.0"},
      {"a day of minutes",
       {10, 0, 0, 9},
       [](CTime& t) { return t.byMinutes(-1440); },
       true,
       "10:0:0.9"},
      {"over a day of minutes",
       {10, 0, 0, 0},
       [](CTime& t) { return t.byMinutes(1441); },
       false,
       "10:0:0.0"},
      {"hours", {23, 30, 0, 0}, [](CTime& t) { return t.byHours(1); }, true, "0:30:0.0"},
      {"hours back", {1, 0, 0, 0}, [](CTime& t) { return t.byHours(-2); }, true, "23:0:0.0"},
      {"a day of hours", {10, 0, 0, 9}, [](CTime& t) { return t.byHours(24); }, true, "10:0:0.9"},
      {"over a day of hours",
       {10, 0, 0, 0},
       [](CTime& t) { return t.byHours(-25); },
       false,
       "10:0:0.0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CTime time(c.from, true);
    EXPECT_EQ(c.shift(time), c.done);
    EXPECT_EQ(describe(time.time()), c.want);
  }
}

TEST_F(TimeOfDay, ComparesEarlierAsMinusOne) {
  const CTime ten(Time_t{10, 0, 0, 0}, true);
  EXPECT_EQ(ten.compare(Time_t{9, 59, 59, 0}), DT_Positive);
  EXPECT_EQ(ten.compare(Time_t{10, 0, 0, 1}), DT_Negative);  // the fraction counts
  EXPECT_EQ(ten.compare(CTime(Time_t{10, 0, 0, 0}, true)), DT_Equal);
  EXPECT_TRUE(ten > (Time_t{9, 59, 59, 0}));
  EXPECT_TRUE(ten >= (Time_t{10, 0, 0, 0}));
  EXPECT_TRUE(ten <= (Time_t{10, 0, 0, 0}));
  EXPECT_TRUE(ten < (Time_t{10, 0, 1, 0}));
  EXPECT_TRUE(ten != (Time_t{10, 0, 1, 0}));
  EXPECT_TRUE(ten < CTime(Time_t{23, 0, 0, 0}, true));
  EXPECT_TRUE(ten == CTime(ten));
  EXPECT_FALSE(ten != CTime(ten));
  EXPECT_TRUE(ten > CTime(Time_t{0, 0, 1, 0}, true));
  EXPECT_TRUE(ten <= CTime(Time_t{10, 0, 0, 0}, true));
  EXPECT_TRUE(ten >= CTime(Time_t{9, 0, 0, 0}, true));
}

// The local forms add the offset in effect at the current clock and wrap past midnight: 23:30
// becomes 00:30 in a central European winter and 01:30 in summer, and 03:04:05 becomes 22:04:05
// five hours west.
TEST_F(TimeOfDay, FormatsStoredAndLocalTimesNarrowAndWide) {
  const struct {
    const char* tz;
    std::int64_t now;
    Time_t stored;
    const char* utc;
    const char* local;
  } kCases[] = {
      {kCentralEurope, kWinter, {23, 30, 0, 0}, "23:30:00", "00:30:00"},
      {kCentralEurope, kSummer, {23, 30, 0, 0}, "23:30:00", "01:30:00"},
      {kUsEastern, kWinter, {3, 4, 5, 0}, "03:04:05", "22:04:05"},
      {"UTC0", kWinter, {0, 0, 0, 0}, "00:00:00", "00:00:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.tz) + " " + describe(c.stored));
    ScopedZone zone(c.tz);
    setNow(c.now);
    const CTime time(c.stored, true);
    const std::string utc = c.utc;
    const std::string local = c.local;
    std::string s = "old";
    std::wstring w = L"old";
    EXPECT_EQ(time.formatHHMMSS(s), utc);
    EXPECT_EQ(time.formatHHMMSS(w), widened(utc));
    EXPECT_EQ(time.formatLocalHHMMSS(s), local);
    EXPECT_EQ(time.formatLocalHHMMSS(w), widened(local));
    EXPECT_EQ(time.formatODBCTime(s, false), "{t'" + utc + "'}");
    EXPECT_EQ(time.formatODBCTime(w, false), widened("{t'" + utc + "'}"));
    EXPECT_EQ(time.formatODBCTime(s, true), "{t+'" + utc + "+'}");
    EXPECT_EQ(time.formatODBCTime(w, true), widened("{t+'" + utc + "+'}"));
    EXPECT_EQ(time.formatLocalODBCTime(s, false), "{t'" + local + "'}");
    EXPECT_EQ(time.formatLocalODBCTime(w, false), widened("{t'" + local + "'}"));
    EXPECT_EQ(time.formatLocalODBCTime(s, true), "{t+'" + local + "+'}");
    EXPECT_EQ(&time.formatLocalODBCTime(w, true), &w);
    EXPECT_EQ(w, widened("{t+'" + local + "+'}"));
  }
}

}  // namespace
