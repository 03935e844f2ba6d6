// Tests of the time-zone readings and the clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/lasterror.h"
#include "os/overrides.h"
#include "srm/platform.h"
#include "support/zone.h"

namespace {

using ClockAndZone = FixedClockTest;

// What platformGetTimeZone reads in zone tz at the instant now: standard time, and the names
// only when named() gives them (a zone file's names are the runtime's choice).
struct Reading {
  const char* tz;
  std::int64_t now;
  // Seconds to add to local standard time to reach UTC, so zones east of Greenwich are negative:
  // CET is -3600 and EST 18000.
  std::int32_t bias;
  bool daylight = false;
  // Seconds added to bias while daylight time is in effect, and 0 otherwise. US Eastern summer
  // gives 18000 - 3600 = 14400, four hours behind UTC.
  std::int32_t daylightBias = 0;
  // Also marks which cases need zone files: a case without names is skipped when those files are
  // not installed.
  std::optional<std::pair<const char*, const char*>> names = std::nullopt;  // standard, daylight

  // Works on a copy and returns it, so calls can be chained in the table while the source stays as
  // it was.
  Reading inDaylightTime(std::int32_t offset) const {
    Reading r = *this;
    r.daylight = true;
    r.daylightBias = offset;
    return r;
  }
  Reading named(const char* standard, const char* daylightTime) const {
    Reading r = *this;
    r.names.emplace(standard, daylightTime);
    return r;
  }
};

Reading reading(const char* tz, std::int64_t now, std::int32_t bias) { return {tz, now, bias}; }

TEST_F(ClockAndZone, ReadsZonesEastAndWestInStandardAndDaylightTime) {
  // One file stands for the whole zone database. The cases with a full rule text in TZ do not
  // depend on it.
  const bool haveZoneFiles = std::filesystem::exists("/usr/share/zoneinfo/Australia/Sydney");
  // In a TZ text the sign counts westward, as it does in bias: JST-9 is -9 * 3600 = -32400, and
  // -5:30 is -(18000 + 1800) = -19800.
  const Reading kCases[] = {
      reading(kCentralEurope, kWinter, -3600).named("CET", "CEST"),
      reading(kCentralEurope, kSummer, -3600).inDaylightTime(-3600).named("CET", "CEST"),
      reading(kUsEastern, kWinter, 18000).named("EST", "EDT"),
      reading(kUsEastern, kSummer, 18000).inDaylightTime(-3600).named("EST", "EDT"),
      reading("JST-9", kSummer, -32400).named("JST", "JST"),  // no daylight rules
      reading("<+0530>-5:30", kWinter, -19800).named("+0530", "+0530"),
      reading("UTC0", kSummer, 0).named("UTC", "UTC"),
      reading("Australia/Sydney", kWinter, -36000).inDaylightTime(-3600),  // southern summer
      reading("Australia/Sydney", kSummer, -36000),
      reading(":America/New_York", kSummer, 18000).inDaylightTime(-3600),
      reading("Asia/Kolkata", kSummer, -19800),
      // Rules that give daylight saving a negative offset: the smaller of the year's two
      // offsets is standard time and the larger daylight time, in effect while it is in force.
      reading(kIrish, kWinter, 0).named("GMT", "IST"),
      reading(kIrish, kSummer, 0).inDaylightTime(-3600).named("GMT", "IST"),
      reading("Europe/Dublin", kWinter, 0),
      reading("Europe/Dublin", kSummer, 0).inDaylightTime(-3600),
      // Zones without daylight time, one of them with daylight rules in its past.
      reading("Asia/Tokyo", kWinter, -32400),
      reading("Asia/Tokyo", kSummer, -32400),
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.tz) + " at " + std::to_string(c.now));
    if (!c.names && !haveZoneFiles) continue;
    ScopedZone zone(c.tz);
    setNow(c.now);
    TimeZone_t tz;
    HXLastError error;
    ASSERT_TRUE(platformGetTimeZone(tz, &error));
    EXPECT_EQ(tz.bias, c.bias);
    EXPECT_EQ(tz.daylightInEffect, c.daylight);
    EXPECT_EQ(tz.daylightBias, c.daylightBias);
    if (c.names) {
      EXPECT_EQ(tz.standardName, c.names->first);
      EXPECT_EQ(tz.daylightName, c.names->second);
    }
    EXPECT_EQ(error.number(), 0u);
    // The sign is the opposite of bias, positive to the east: 3600 for CET, in summer as in
    // winter.
    EXPECT_EQ(platformTimezone(), -c.bias);  // daylight time never counts here
  }
}

TEST_F(ClockAndZone, TakesTheOffsetsOfTheCurrentYear) {
  if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Dublin")) GTEST_SKIP();
  // From 1968 to 1971 Ireland kept UTC+1 all year, as standard time.
  ScopedZone zone("Europe/Dublin");
  // The same zone is read at two instants. Offsets taken from today's rules would give a bias of 0
  // here too, so the reading has to look at the year of the clock.
  setNow(14904000);  // 1970-06-22
  TimeZone_t tz;
  ASSERT_TRUE(platformGetTimeZone(tz, nullptr));
  EXPECT_EQ(tz.bias, -3600);
  EXPECT_FALSE(tz.daylightInEffect);
  setNow(kSummer);
  // Reuses the record of the first reading, so each field must be written again and not just the
  // ones that differ from a fresh record.
  ASSERT_TRUE(platformGetTimeZone(tz, nullptr));
  EXPECT_EQ(tz.bias, 0);
  EXPECT_TRUE(tz.daylightInEffect);
  EXPECT_EQ(tz.daylightBias, -3600);
}

TEST_F(ClockAndZone, SeesTzChangedInThePlaceItWasPut) {
  // putenv leaves the caller's text in the environment, where the caller may change it.
  static char entry[] = "TZ=CET-1CEST,M3.5.0,M10.5.0/3";
  ScopedZone zone(kUsEastern);
  ASSERT_EQ(putenv(entry), 0);
  EXPECT_EQ(platformTimezone(), 3600);
  // Copies 25 characters and the terminator over a longer text. The address in the environment
  // stays the same, so a reading that compared pointers instead of contents would still answer
  // 3600.
  std::memcpy(entry, "TZ=EST5EDT,M3.2.0,M11.1.0\0", 26);
  EXPECT_EQ(platformTimezone(), -18000);
  // Takes the static array out of the environment before setenv stores a copy of its own.
  unsetenv("TZ");
  setenv("TZ", kIrish, 1);
  EXPECT_EQ(platformTimezone(), 0);
}

TEST_F(ClockAndZone, SeesAChangeOfTzWithoutBeingTold) {
  ScopedZone zone(kCentralEurope);
  EXPECT_EQ(platformTimezone(), 3600);
  setenv("TZ", kUsEastern, 1);  // no tzset: the reading must notice by itself
  EXPECT_EQ(platformTimezone(), -18000);
  std::string standard, daylight;
  // The names have to follow the change as well; ones kept from the earlier zone would read CET
  // and CEST.
  platformTZName(standard, daylight);
  EXPECT_EQ(standard, "EST");
  EXPECT_EQ(daylight, "EDT");
}

TEST_F(ClockAndZone, WithoutTzReadsTheSystemZone) {
  ScopedZone zone(nullptr);
  TimeZone_t tz;
  ASSERT_TRUE(platformGetTimeZone(tz, nullptr));
  // The runtime's timezone counts seconds west of UTC, the same direction as bias, so the two
  // compare without a change of sign.
  EXPECT_EQ(tz.bias, static_cast<std::int32_t>(timezone));  // the runtime's own reading
  EXPECT_EQ(platformTimezone(), -tz.bias);
  EXPECT_EQ(tz.standardName, tzname[0]);

  // Setting TZ again is seen at once.
  setenv("TZ", kCentralEurope, 1);
  EXPECT_EQ(platformTimezone(), 3600);
}

TEST_F(ClockAndZone, AFailedZoneQueryIsReportedAndLeavesTheRecordUntouched) {
  ScopedZone zone(kCentralEurope);
  failZoneReadings(EACCES);
  TimeZone_t tz;
  // Gives these fields values that differ from a fresh record, so a partial write before the
  // failure would show. The daylight name stays empty and is checked as such.
  tz.standardName = "before";
  tz.bias = 123;
  tz.daylightInEffect = true;
  tz.daylightBias = 45;
  HXLastError error;
  EXPECT_FALSE(platformGetTimeZone(tz, &error));
  EXPECT_TRUE(error.isCritical());
  EXPECT_EQ(error.number(), static_cast<unsigned long>(EACCES));
  EXPECT_EQ(tz.standardName, "before");
  EXPECT_EQ(tz.daylightName, "");
  EXPECT_EQ(tz.bias, 123);
  EXPECT_TRUE(tz.daylightInEffect);
  EXPECT_EQ(tz.daylightBias, 45);

  EXPECT_FALSE(platformGetTimeZone(tz, nullptr));  // no record, no report
  // This call has no error output: a failed reading answers 0, which is also the answer for a zone
  // on UTC.
  EXPECT_EQ(platformTimezone(), 0);
}

TEST_F(ClockAndZone, NamesThatCannotBeHadLeaveBothOutputsAlone) {
  ScopedZone zone(kCentralEurope);
  // Only the query for names is made to fail; the offsets are still read normally.
  srmos::overrides().timeZoneNames = [](std::string*, std::string*) { return false; };
  std::string standard = "keep", daylight = "this";
  platformTZName(standard, daylight);
  EXPECT_EQ(standard, "keep");
  EXPECT_EQ(daylight, "this");

  TimeZone_t fresh;
  // Missing names do not fail the reading. They stay empty while the offsets are filled in.
  ASSERT_TRUE(platformGetTimeZone(fresh, nullptr));
  EXPECT_EQ(fresh.standardName, "");
  EXPECT_EQ(fresh.daylightName, "");
  EXPECT_EQ(fresh.bias, -3600);
}

TEST_F(ClockAndZone, ANameNeedsToFitTheRuntimesBuffer) {
  // The limit lies between these two lengths: a name of 249 characters is returned, one of 250 is
  // refused.
  const std::string longest(249, 'A');
  const std::string tooLong(250, 'B');
  {
    // Builds a TZ text with the same long name for standard and daylight time. The block ends this
    // zone before the next one is set.
    ScopedZone zone((longest + "-1" + longest + ",M3.5.0,M10.5.0/3").c_str());
    std::string standard, daylight;
    platformTZName(standard, daylight);
    EXPECT_EQ(standard, longest);
    EXPECT_EQ(daylight, longest);
  }
  {
    // Only the daylight name is too long here, yet the standard name is held back too: both
    // outputs change or neither does.
    ScopedZone zone(("CET-1" + tooLong + ",M3.5.0,M10.5.0/3").c_str());
    std::string standard = "keep", daylight = "this";
    platformTZName(standard, daylight);
    EXPECT_EQ(standard, "keep");
    EXPECT_EQ(daylight, "this");
  }
}

TEST_F(ClockAndZone, TimeComesFromTheClock) {
  setNow(1715941230);
  // A null pointer is accepted; with a real one, the value is both returned and stored.
  EXPECT_EQ(platformTime(nullptr), 1715941230);
  std::int64_t stored = 0;
  EXPECT_EQ(platformTime(&stored), 1715941230);
  EXPECT_EQ(stored, 1715941230);
}

TEST_F(ClockAndZone, ReadingsFromManyThreadsAgree) {
  ScopedZone zone(kCentralEurope);
  setNow(kSummer);
  std::vector<std::thread> threads;
  // One counter per thread, all made before the first thread starts, so the references stay valid
  // and no two threads write the same element. TZ and the clock stay unchanged while the threads
  // run.
  std::vector<int> wrong(4, 0);
  for (int& count : wrong) {
    threads.emplace_back([&count] {
      for (int i = 0; i < 500; ++i) {
        TimeZone_t tz;
        std::string standard, daylight;
        platformTZName(standard, daylight);
        if (!platformGetTimeZone(tz, nullptr) || tz.bias != -3600 || !tz.daylightInEffect ||
            tz.daylightBias != -3600 || tz.standardName != "CET" || standard != "CET" ||
            platformTimezone() != 3600) {
          ++count;
        }
      }
    });
  }
  // The counters may be read only after every thread has been joined.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(PlatformTime, FollowsTheSystemClock) {
  using std::chrono::system_clock;
  // Uses no fixture, so no fixed time is set. Reading the system clock on both sides brackets the
  // result, and equality is allowed because the values are whole seconds.
  const auto before = system_clock::to_time_t(system_clock::now());
  std::int64_t stored = 0;
  const std::int64_t now = platformTime(&stored);
  const auto after = system_clock::to_time_t(system_clock::now());
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  EXPECT_EQ(stored, now);
}

}  // namespace
