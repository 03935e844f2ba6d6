// Tests of CDateTime: Unix time and records, order, zones and text forms.
#include "srm/datetime.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "records.h"
#include "support/zone.h"

namespace {

// Checks that a CDateTime keeps one instant in step in two forms, a count of seconds since 1970
// and a UTC record running from year to fraction, through setting, shifting, comparing and
// formatting. A count of 0 stands for the empty value, whose record is all zero, so the epoch
// itself cannot be held. Refused input empties the value, while a refused shift leaves it as it
// was. The current time and the zone come from outside the value, through setNow and ScopedZone,
// so a test sets them before it builds the values that depend on them.
constexpr unsigned long kMay17 = 1715941230;  // 2024-05-17 10:20:30 UTC
// Must stay the same instant as kMay17, because tests set one form and expect the other.
const TIMESTAMP_STRUCT kMay17Record = stamp(2024, 5, 17, 10, 20, 30);

using DateTime = FixedClockTest;

TEST_F(DateTime, SetFromARecordReadsUtcOrLocalStandardTime) {
  // The bias is what must be added to local standard time to get UTC: 10:20:30 in the -3600 zone
  // is 09:20:30 UTC, and in the 18000 zone it is 15:20:30 UTC. The first two zones appear at two
  // clock times with one bias, so a conversion that followed the season of the clock would fail
  // one row.
  const struct {
    const char* tz;
    std::int64_t now;
    long bias;
  } kCases[] = {
      {kCentralEurope, kWinter, -3600}, {kCentralEurope, kSummer, -3600},
      {kUsEastern, kWinter, 18000},     {kUsEastern, kSummer, 18000},
      {"JST-9", kSummer, -32400},       {"UTC0", kWinter, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.tz) + " at " + std::to_string(c.now));
    ScopedZone zone(c.tz);
    setNow(c.now);
    CDateTime utc(kMay17Record, true);
    EXPECT_EQ(utc.unixTime(), kMay17);
    EXPECT_EQ(describe(utc.timeStamp()), describe(kMay17Record));

    // Daylight time never counts: local standard time is UTC minus the standard offset.
    CDateTime local;
    const TIMESTAMP_STRUCT& stored = local.set(kMay17Record, false);
    // On success set returns a reference to the value's own record, not to a copy or to the
    // caller's argument.
    EXPECT_EQ(&stored, &local.timeStamp());
    EXPECT_EQ(local.unixTime(), static_cast<unsigned long>(kMay17 + c.bias));
    // The stored record is the converted UTC one, so for a biased zone it differs from the local
    // record passed in.
    EXPECT_EQ(describe(local.timeStamp()), describe(CDateTime(kMay17 + c.bias).timeStamp()));
  }
}

TEST_F(DateTime, RefusesEmptyAndInvalidRecords) {
  const struct {
    const char* what;
    TIMESTAMP_STRUCT record;
  } kCases[] = {
      {"all zero", stamp(0, 0, 0)},
      {"2023-02-29", stamp(2023, 2, 29)},
      {"2024-04-31", stamp(2024, 4, 31)},
      {"month 0", stamp(2024, 0, 1)},
      {"month 13", stamp(2024, 13, 1)},
      {"day 0", stamp(2024, 5, 0)},
      {"year 0", stamp(0, 5, 17)},
      {"negative year", stamp(-2024, 5, 17)},
      {"hour 24", stamp(2024, 5, 17, 24)},
      {"minute 60", stamp(2024, 5, 17, 10, 60)},
      {"second 60", stamp(2024, 5, 17, 10, 20, 60)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    for (bool utc : {true, false}) {
      // Starts from a valid instant, so the checks below show that a refused record wipes the old
      // value instead of leaving it in place.
      CDateTime value(kMay17);
      // The addresses are compared, not the contents: a refusal is reported by returning the
      // shared empty record itself, which lets a caller tell it from a stored result.
      EXPECT_EQ(&value.set(c.record, utc), &DTGetConst_EmptyTimeStamp());
      EXPECT_TRUE(value.empty());
      EXPECT_EQ(value.unixTime(), 0u);
      EXPECT_EQ(describe(value.timeStamp()), describe(DTGetConst_EmptyTimeStamp()));
    }
  }
}

TEST_F(DateTime, AcceptsLeapDaysAndDropsTheFraction) {
  CDateTime leap(stamp(2024, 2, 29, 12), true);
  EXPECT_EQ(describe(leap.timeStamp()), "2024-2-29 12:0:0.0");

  // 2100 is no leap year, but every fourth year passes the check: the day carries into March.
  CDateTime carried(stamp(2100, 2, 29), true);
  EXPECT_EQ(carried.unixTime(), 4107542400u);
  EXPECT_EQ(describe(carried.timeStamp()), "2100-3-1 0:0:0.0");

  // Half a second neither rounds the count up nor survives in the stored record.
  CDateTime fraction(stamp(2024, 5, 17, 10, 20, 30, 500000000), true);
  EXPECT_EQ(fraction.unixTime(), kMay17);
  EXPECT_EQ(fraction.timeStamp().fraction, 0u);
}

TEST_F(DateTime, InstantsOutsideThe32BitRangeLeaveTheValueEmpty) {
  // Matters for the rows with utc false: five hours are added to them, so 19:00:00 on 1969-12-31
  // lands exactly on the epoch and is refused, and 01:28:15 on 2106-02-07 becomes 06:28:15 UTC,
  // the last second that fits 32 bits.
  ScopedZone zone(kUsEastern);
  const struct {
    const char* what;
    TIMESTAMP_STRUCT record;
    bool utc;
    unsigned long want;  // 0: refused
  } kCases[] = {
      {"the epoch", stamp(1970, 1, 1), true, 0},
      {"one second after", stamp(1970, 1, 1, 0, 0, 1), true, 1},
      {"before the epoch", stamp(1969, 12, 31, 23, 59, 59), true, 0},
      {"1900-02-29", stamp(1900, 2, 29), true, 0},
      {"the last instant", stamp(2106, 2, 7, 6, 28, 15), true, 0xFFFFFFFFul},
      {"one second later", stamp(2106, 2, 7, 6, 28, 16), true, 0},
      {"far ahead", stamp(9999, 12, 31, 23, 59, 59), true, 0},
      {"local epoch", stamp(1969, 12, 31, 19), false, 0},
      {"local first second", stamp(1969, 12, 31, 19, 0, 1), false, 1},
      {"local last instant", stamp(2106, 2, 7, 1, 28, 15), false, 0xFFFFFFFFul},
      {"local one second later", stamp(2106, 2, 7, 1, 28, 16), false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CDateTime value(c.record, c.utc);
    EXPECT_EQ(value.unixTime(), c.want);
    EXPECT_EQ(value.empty(), c.want == 0);
  }

  // A count is held to a tighter upper limit than a record: 0xFFFFFFFF is refused here, though the
  // record for that second is accepted above and a shift may reach it too. The last two rows need
  // an unsigned long wider than 32 bits.
  const struct {
    unsigned long given;
    unsigned long want;
    const char* record;
  } kCounts[] = {
      {0, 0, "0-0-0 0:0:0.0"},
      {1, 1, "1970-1-1 0:0:1.0"},
      {0xFFFFFFFEul, 0xFFFFFFFEul, "2106-2-7 6:28:14.0"},
      {0xFFFFFFFFul, 0, "0-0-0 0:0:0.0"},
      {0x100000001ul, 0, "0-0-0 0:0:0.0"},  // never wrapped to 1
      {ULONG_MAX, 0, "0-0-0 0:0:0.0"},
  };
  for (const auto& c : kCounts) {
    SCOPED_TRACE(c.given);
    CDateTime value(kMay17);
    EXPECT_EQ(value.set(c.given), c.want);
    EXPECT_EQ(describe(value.timeStamp()), c.record);
    // Puts a valid instant back first, so that the assignment after it has something to replace
    // and is tested apart from set.
    value = kMay17;
    value = c.given;
    EXPECT_EQ(value.unixTime(), c.want);
  }
}

TEST_F(DateTime, SetTakesTheClock) {
  setNow(kMay17);
  // The default constructor reads the clock, so it gives the current time and not an empty value;
  // setNow has to come before it.
  CDateTime now;
  EXPECT_EQ(now.unixTime(), kMay17);
  EXPECT_EQ(describe(now.timeStamp()), describe(kMay17Record));

  setNow(0x100000000 + 5);  // past 2106: refused, not wrapped to 1970
  EXPECT_EQ(now.set(), 0u);
  EXPECT_TRUE(now.empty());
  setNow(-5);
  EXPECT_EQ(CDateTime().unixTime(), 0u);
}

TEST_F(DateTime, AnUnreadableZoneRefusesRecords) {
  // With the zone unreadable even a record marked as UTC is refused, as the next check shows.
  failZoneReadings(EIO);
  CDateTime value(kMay17);
  EXPECT_EQ(&value.set(kMay17Record, true), &DTGetConst_EmptyTimeStamp());
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(value.set(kMay17), kMay17);  // a count needs no zone
  // A record operand is then taken as unix time 0.
  EXPECT_TRUE(value > kMay17Record);
  // The failed operand counts as 0, which is earlier than the value, hence DT_Negative.
  EXPECT_EQ(value.compare(kMay17Record), DT_Negative);
}

TEST_F(DateTime, ComparesWithCountsRecordsAndValues) {
  // compare tells where its argument lies as seen from the value, the reverse of the strcmp
  // convention: a later argument gives DT_Positive. So value < x goes together with DT_Positive,
  // and code that swaps the operands must swap the sign as well.
  const CDateTime value(kMay17);
  EXPECT_EQ(value.compare(kMay17 - 1), DT_Negative);  // the argument is earlier
  EXPECT_FALSE(value < kMay17 - 1);
  EXPECT_TRUE(value > kMay17 - 1);
  EXPECT_EQ(value.compare(kMay17), DT_Equal);
  EXPECT_EQ(value.compare(kMay17 + 1), DT_Positive);
  EXPECT_TRUE(value == kMay17);
  EXPECT_TRUE(value <= kMay17);
  EXPECT_TRUE(value >= kMay17);
  EXPECT_FALSE(value != kMay17);
  // A count beyond 32 bits is compared whole, never cut down to a nearby instant.
  EXPECT_TRUE(value < 0x100000000ul + kMay17);
  // The low 32 bits of this count are exactly kMay17, so narrowing it before the comparison would
  // make the two equal.
  EXPECT_FALSE(value == 0x100000000ul + kMay17);
  EXPECT_EQ(value.compare(0x100000000ul + kMay17), DT_Positive);

  const TIMESTAMP_STRUCT earlier = stamp(2024, 5, 17, 10, 20, 29);
  const TIMESTAMP_STRUCT later = stamp(2024, 5, 17, 10, 20, 31);
  EXPECT_EQ(value.compare(earlier), DT_Negative);
  EXPECT_EQ(value.compare(kMay17Record), DT_Equal);
  EXPECT_EQ(value.compare(later), DT_Positive);
  EXPECT_EQ(value.compare(CDateTime(later, true)), DT_Positive);
  EXPECT_EQ(CDateTime(later, true).compare(value), DT_Negative);
  EXPECT_TRUE(value > earlier);
  EXPECT_TRUE(value >= earlier);
  EXPECT_TRUE(value < later);
  EXPECT_TRUE(value <= later);
  EXPECT_TRUE(value == kMay17Record);
  EXPECT_FALSE(value != kMay17Record);
  EXPECT_TRUE(CDateTime(earlier, true) < value);
  EXPECT_TRUE(CDateTime(later, true) >= value);
  EXPECT_TRUE(CDateTime(value) == value);
}

TEST_F(DateTime, ByRecordTheFieldsAreComparedOneByOne) {
  // December has the larger month but the smaller year, so the order comes out right only if the
  // year decides before the month is looked at.
  CDateTime december(stamp(2020, 12, 1), true);
  CDateTime january(stamp(2021, 1, 1), true);
  // Both values get the flag because each of them stands on the left in one of the comparisons
  // below.
  december.setTimeStampComparsion(true);
  january.setTimeStampComparsion(true);
  EXPECT_TRUE(december < january);
  EXPECT_TRUE(january > december);
  EXPECT_FALSE(december == january);
  CDateTime same(stamp(2020, 12, 1), true);
  same.setTimeStampComparsion(true);
  EXPECT_TRUE(december == same);
  EXPECT_FALSE(december != same);
  EXPECT_TRUE(december <= same);
  EXPECT_TRUE(december >= same);
}

TEST_F(DateTime, OnlyTheLeftOperandsFlagChoosesTheComparison) {
  CDateTime byRecord(kMay17);
  byRecord.setTimeStampComparsion(true);
  const CDateTime byUnixTime(kMay17);

  // The fraction counts field by field, but is gone once the record becomes a unix time.
  const TIMESTAMP_STRUCT withFraction = stamp(2024, 5, 17, 10, 20, 30, 7);
  // The fields agree down to the second, so the fraction decides: 0 is less than 7.
  EXPECT_TRUE(byRecord < withFraction);
  EXPECT_FALSE(byRecord == withFraction);
  EXPECT_TRUE(byUnixTime == withFraction);
  // So does an invalid record, which as a unix time is 0.
  const TIMESTAMP_STRUCT month13 = stamp(2024, 13, 1);
  // The years are equal and the month decides, 5 against 13; the fields are compared as they
  // stand, without a check that they form a date.
  EXPECT_TRUE(byRecord < month13);
  EXPECT_TRUE(byUnixTime > month13);

  // Against another value both readings agree, whichever side carries the flag.
  const CDateTime later(kMay17 + 1);
  EXPECT_TRUE(byRecord < later);
  EXPECT_TRUE(byUnixTime < later);
  EXPECT_TRUE(later > byRecord);
  EXPECT_TRUE(byUnixTime == byRecord);
  EXPECT_TRUE(byRecord == byUnixTime);

  // compare() ignores the flag.
  EXPECT_EQ(byRecord.compare(withFraction), DT_Equal);
}

TEST_F(DateTime, TheFlagLivesApartFromTheValue) {
  CDateTime value(kMay17);
  EXPECT_FALSE(value.timeStampComparsion());
  value.setTimeStampComparsion(true);
  // Clearing wipes the instant but keeps the flag, and switching the flag further down does not
  // bring an instant back.
  value.clear();
  EXPECT_TRUE(value.timeStampComparsion());
  EXPECT_TRUE(value.empty());
  value.setTimeStampComparsion(false);
  EXPECT_TRUE(value.empty());

  value.setTimeStampComparsion(true);
  value.set(kMay17);
  value.set(kMay17Record, true);
  EXPECT_TRUE(value.timeStampComparsion());
  EXPECT_TRUE(CDateTime(value).timeStampComparsion());
  // Begins with the flag off, so finding it on after the assignment shows that assignment copies
  // it along with the instant.
  CDateTime assigned(1);
  assigned = value;
  EXPECT_TRUE(assigned.timeStampComparsion());
  EXPECT_EQ(assigned.unixTime(), kMay17);
  EXPECT_FALSE(CDateTime(kMay17Record, true).timeStampComparsion());

  CDateTime fromRecord(1);
  fromRecord = kMay17Record;  // read as UTC
  EXPECT_EQ(fromRecord.unixTime(), kMay17);
}

TEST_F(DateTime, ShiftsStayBetweenTheEpochAndTheLastInstant) {
  CDateTime value(kMay17);
  const long unixTime = static_cast<long>(kMay17);
  // This shift would land on 0, which means empty, so it is refused; one second less, below, lands
  // on 1 and is accepted. The casts lose nothing, as kMay17 is below INT_MAX.
  EXPECT_FALSE(value.bySeconds(static_cast<int>(-unixTime)));
  EXPECT_EQ(value.unixTime(), kMay17);
  EXPECT_TRUE(value.bySeconds(static_cast<int>(1 - unixTime)));
  EXPECT_EQ(describe(value.timeStamp()), "1970-1-1 0:0:1.0");

  // A month is a fixed length with a part of a second, cut off after multiplying: one month gives
  // 2628028 seconds, but two give 5256057, one more than twice that. In the refused rows want
  // equals from. An empty value shifts as if it stood at 0, so 10 seconds forward gives 10, while
  // a shift of 0 succeeds and leaves it empty.
  const struct {
    const char* what;
    unsigned long from;
    std::function<bool(CDateTime&)> shift;
    bool done;
    unsigned long want;
  } kCases[] = {
      {"a month", kMay17, [](CDateTime& v) { return v.byMonths(1); }, true, kMay17 + 2628028},
      {"a month back", kMay17, [](CDateTime& v) { return v.byMonths(-1); }, true, kMay17 - 2628028},
      {"two months", kMay17, [](CDateTime& v) { return v.byMonths(2); }, true, kMay17 + 5256057},
      {"a minute", kMay17, [](CDateTime& v) { return v.byMinutes(-1); }, true, kMay17 - 60},
      {"an hour", kMay17, [](CDateTime& v) { return v.byHours(1); }, true, kMay17 + 3600},
      {"a day", kMay17, [](CDateTime& v) { return v.byDays(-1); }, true, kMay17 - 86400},
      {"to the last instant", 0xFFFFFFFEul, [](CDateTime& v) { return v.bySeconds(1); }, true,
       0xFFFFFFFFul},
      {"past the last instant", 0xFFFFFFFEul, [](CDateTime& v) { return v.bySeconds(2); }, false,
       0xFFFFFFFEul},
      {"past it by days", kMay17, [](CDateTime& v) { return v.byDays(32767); }, false, kMay17},
      {"past it by months", kMay17, [](CDateTime& v) { return v.byMonths(1000); }, false, kMay17},
      {"to the epoch", 3600, [](CDateTime& v) { return v.byHours(-1); }, false, 3600},
      // Larger than a 32-bit count of seconds, which would have wrapped.
      {"89 years in days", 86400, [](CDateTime& v) { return v.byDays(32767); }, true,
       86400ul + 32767ul * 86400ul},
      {"past it by minutes", 1, [](CDateTime& v) { return v.byMinutes(INT_MAX); }, false, 1},
      {"behind the epoch by minutes", kMay17, [](CDateTime& v) { return v.byMinutes(INT_MIN); },
       false, kMay17},
      {"empty, forward", 0, [](CDateTime& v) { return v.bySeconds(10); }, true, 10},
      {"empty, not at all", 0, [](CDateTime& v) { return v.bySeconds(0); }, true, 0},
      {"empty, back", 0, [](CDateTime& v) { return v.bySeconds(-1); }, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CDateTime shifted(c.from);
    EXPECT_EQ(c.shift(shifted), c.done);
    EXPECT_EQ(shifted.unixTime(), c.want);
    // For a want of 0 the helper must yield the all-zero record and not 1970-1-1, since the value
    // is then empty.
    EXPECT_EQ(describe(shifted.timeStamp()), describe(utcRecord(c.want)));
  }
}

// One formatter in both character widths, with the texts expected for a set and for an empty
// value. The expected texts are kept narrow and widened for the wide check, so they must be plain
// enough to convert character by character.
struct FormatCase {
  const char* what;
  std::function<std::string(const CDateTime&)> narrow;
  std::function<std::wstring(const CDateTime&)> wide;
  const char* set;    // 2024-05-17 10:20:30 UTC, local forms in central Europe (summer time)
  const char* empty;  // unix time 0
};

// Calls f with a std::string and with a std::wstring, so f has to be a generic lambda. Both
// wrappers capture f by value because they outlive this call.
template <typename F>
FormatCase formatCase(const char* what, F f, const char* set, const char* empty) {
  return {what,
          [f](const CDateTime& v) {
            // The old text must be gone from the result, which catches a formatter that appends
            // instead of replacing. The deduced return type drops references, so a formatter
            // returning s by reference still yields a copy made before s is destroyed.
            std::string s = "old";
            return f(v, s);
          },
          [f](const CDateTime& v) {
            std::wstring s = L"old";
            return f(v, s);
          },
          set, empty};
}

TEST_F(DateTime, FormatsNarrowAndWide) {
  ScopedZone zone(kCentralEurope);
  // An empty value is written as midnight on 1970-01-01 in the local forms too, without the zone's
  // hour added. Separators are not uniform: the UTC MMDDYYYY form has dashes for a set value and
  // slashes for an empty one. The plus flag puts a + before each quote of the ODBC form.
  const FormatCase kCases[] = {
      formatCase(
          "XML", [](const CDateTime& v, auto& s) { return v.formatXMLDateTime(s, false); },
          "2024-05-17T10:20:30Z", "1970-01-01T00:00:00Z"),
      formatCase(
          "XML without zone",
          [](const CDateTime& v, auto& s) { return v.formatXMLDateTime(s, true); },
          "2024-05-17T10:20:30", "1970-01-01T00:00:00"),
      formatCase(
          "ODBC", [](const CDateTime& v, auto& s) { return v.formatODBCDate(s, false); },
          "{ts'2024-05-17 10:20:30'}", "{ts'1970-01-01 00:00:00'}"),
      formatCase(
          "ODBC plus", [](const CDateTime& v, auto& s) { return v.formatODBCDate(s, true); },
          "{ts+'2024-05-17 10:20:30+'}", "{ts+'1970-01-01 00:00:00+'}"),
      formatCase(
          "local ODBC", [](const CDateTime& v, auto& s) { return v.formatLocalODBCDate(s, false); },
          "{ts'2024-05-17 12:20:30'}", "{ts'1970-01-01 00:00:00'}"),
      formatCase(
          "local ODBC plus",
          [](const CDateTime& v, auto& s) { return v.formatLocalODBCDate(s, true); },
          "{ts+'2024-05-17 12:20:30+'}", "{ts+'1970-01-01 00:00:00+'}"),
      formatCase(
          "YYYYMMDD", [](const CDateTime& v, auto& s) { return v.formatYYYYMMDDHHMMSS(s); },
          "2024/05/17 10:20:30", "1970/01/01 00:00:00"),
      formatCase(
          "local YYYYMMDD",
          [](const CDateTime& v, auto& s) { return v.formatLocalYYYYMMDDHHMMSS(s); },
          "2024/05/17 12:20:30", "1970/01/01 00:00:00"),
      formatCase(
          "MMDDYYYY", [](const CDateTime& v, auto& s) { return v.formatMMDDYYYYHHMMSS(s); },
          "05-17-2024 10:20:30", "01/01/1970 00:00:00"),
      formatCase(
          "local MMDDYYYY",
          [](const CDateTime& v, auto& s) { return v.formatLocalMMDDYYYYHHMMSS(s); },
          "05/17/2024 12:20:30", "01/01/1970 00:00:00"),
  };
  const CDateTime set(kMay17);
  // Built from a count of 0, because the default constructor would take the clock.
  const CDateTime empty(0ul);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.narrow(set), c.set);
    EXPECT_EQ(c.wide(set), widened(c.set));
    EXPECT_EQ(c.narrow(empty), c.empty);
    EXPECT_EQ(c.wide(empty), widened(c.empty));
  }
}

TEST_F(DateTime, LocalFormatsFollowTheZonesRules) {
  // The offset is the one in force at the formatted instant: with the clock untouched, the January
  // and May rows of one zone differ by an hour. Reading a local record uses standard time instead,
  // so a summer text read back as local comes out an hour later. In the last row nine hours are
  // added to a count close to the 32-bit limit, which must not wrap.
  const struct {
    const char* tz;
    unsigned long unixTime;
    const char* want;
  } kCases[] = {
      {kCentralEurope, 1705312800, "2024/01/15 11:00:00"},  // standard time
      {kCentralEurope, kMay17, "2024/05/17 12:20:30"},      // daylight time
      {kUsEastern, 1705312800, "2024/01/15 05:00:00"},
      {kUsEastern, kMay17, "2024/05/17 06:20:30"},
      {kUsEastern, 1, "1969/12/31 19:00:01"},
      {"JST-9", 0xFFFFFFFEul, "2106/02/07 15:28:14"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.unixTime));
    ScopedZone zone(c.tz);
    std::string text;
    EXPECT_EQ(CDateTime(c.unixTime).formatLocalYYYYMMDDHHMMSS(text), c.want);
  }
}

TEST_F(DateTime, ValuesOnManyThreadsShareOnlyTheZone) {
  ScopedZone zone(kCentralEurope);
  std::vector<std::thread> threads;
  // Sized before the first thread starts and not resized afterwards, since each thread keeps a
  // reference to its own element.
  std::vector<int> wrong(4, 0);
  for (int& count : wrong) {
    threads.emplace_back([&count] {
      for (int i = 0; i < 500; ++i) {
        CDateTime value(kMay17Record, false);
        std::string local, xml;
        value.formatLocalYYYYMMDDHHMMSS(local);
        value.formatXMLDateTime(xml, false);
        // 10:20:30 read as local standard time is 09:20:30 UTC; written as local time in May it
        // gains two hours and becomes 11:20:30.
        if (value.unixTime() != kMay17 - 3600 || local != "2024/05/17 11:20:30" ||
            xml != "2024-05-17T09:20:30Z") {
          ++count;
        }
      }
    });
  }
  // The counters are read only after the joins, so they need no lock. A std::thread destroyed
  // while still joinable would end the program.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST_F(DateTime, BreakdownAgreesWithTheCRuntimeOverTheWholeRange) {
  // Every day from 1970 to 2106, each at another second of the day.
  for (std::int64_t t = 1; t <= 0xFFFFFFFF; t += 86400 + 7) {
    const TIMESTAMP_STRUCT want = utcRecord(t);
    const CDateTime value(static_cast<unsigned long>(t));
    // ASSERT stops at the first mismatch, where EXPECT could report one for each of nearly 50,000
    // rounds.
    ASSERT_EQ(describe(value.timeStamp()), describe(want)) << t;
    // Feeds the expected record back in, so the conversion from record to count is checked over
    // the same range as the breakdown.
    ASSERT_EQ(CDateTime(want, true).unixTime(), static_cast<unsigned long>(t)) << t;
  }
}

}  // namespace
