// Tests of reading XML date-time text into a CDateTime.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "records.h"
#include "srm/datetime.h"
#include "support/zone.h"

namespace {

constexpr unsigned long kUtc = 1715941230;       // 2024-05-17 10:20:30 UTC
constexpr unsigned long kLocal = kUtc - 3600;    // the same read as central European standard time
constexpr unsigned long kMidnight = 1715904000;  // 2024-05-17 00:00:00 UTC

using XmlDateTime = FixedClockTest;

TEST_F(XmlDateTime, ReadsDateTimeTextNarrowAndWide) {
  ScopedZone zone(kCentralEurope);
  const struct {
    const char* text;
    bool utc;
    bool result;
    unsigned long want;  // 0: the value is empty
  } kCases[] = {
      {"2024-05-17T10:20:30Z", true, true, kUtc},
      {"2024-05-17T10:20:30Z", false, true, kUtc},
      {"2024-05-17T10:20:30", true, true, kUtc},
      {"2024-05-17T10:20:30", false, true, kLocal},
      {"2024-05-17", true, true, kMidnight},
      {"2024-05-17", false, true, kMidnight},  // a date alone is always UTC
      {"2024-05-17Z", false, true, kMidnight},
      {"2024-05-17T10:20:30.123Z", false, true, kUtc},
      {"2024-05-17T10:20:30.Z", true, true, kUtc},
      {"2024-05-17T10:20:.5Z", true, true, kUtc - 30},  // an empty second: the rest reads 0
      {"2024-05-17T10:20:30+02:00", true, true, kUtc},  // offsets are not interpreted
      {"2024-05-17T10:20:30-05:00", true, true, kUtc},
      {"2024-05-17T10:20:30+02:00", false, true, kLocal},
      {"2024-05-17T10:20:30-05:00", false, true, kLocal},
      {"2024-05-17T10:20:30z", false, true, kLocal},  // only an upper-case Z means UTC
      {"2024-05-17T 10: 20: 30Z", true, true, kUtc},  // white space before digits
      {"+2024-+5-17T10:20:+30Z", true, true, kUtc},
      {"2024-05-17T10:20", true, false, 0},
      {"2024-05-17T10", true, false, 0},
      {"2024-05-17T:20:30", true, false, 0},
      {"2024-05-17T10::30", true, false, 0},
      {"2024-05-17TZ", true, false, 0},
      {"-2024-05-17", true, false, 0},
      {"20240517", true, false, 0},
      {"2024--17", true, false, 0},
      {"2024-05", true, false, 0},
      {"Z", true, false, 0},
      {"-", true, false, 0},
      {"", true, true, 0},
      {"2024-13-01T00:00:00Z", true, true, 0},
      {"2024-04-31T00:00:00Z", true, true, 0},
      {"2024-05-17T25:00:00Z", true, true, 0},
      {"2024-05-T10:20:30", true, true, 0},  // the day reads 0
      {"1969-12-31T23:59:59Z", true, true, 0},
      {"2106-02-07T06:28:15Z", true, true, 0xFFFFFFFFul},
      {"2106-02-07T06:28:16Z", true, true, 0},
      {"2100-02-29T00:00:00Z", true, true, 4107542400ul},
      // A field too large for its record field leaves the value empty, never wrapped into
      // a valid one (65541 is 5 and 67560 is 2024 in 16 bits).
      {"2024-65541-17T10:20:30Z", true, true, 0},
      {"67560-05-17T10:20:30Z", true, true, 0},
      {"2024-05-17T10:20:65566Z", true, true, 0},
      {"2024-05-17T10:20:30.99999999999999Z", true, true, kUtc},  // the fraction is dropped
      // White space alone before a "-" leaves the field out of range, whatever follows.
      {"2024- -4294967291-17", true, true, 0},
      {" -2024-05-17", true, true, 0},
      {"abc-def-ghiTjk:lm:no", true, true, 0},
      // The shapes that the formatter writes are read at the fields' places; texts that only
      // look like them are read by the search, to the same result.
      {"2024-05-17T10:20:30.1Z", true, true, kUtc},
      {"2024-05-17T10:20:30.123456789", false, true, kLocal},
      {"2024-05-17T10:20:30.1234567890Z", true, true, kUtc},
      {"2024-05-17T10:20:30.12aZ", true, true, kUtc},
      {"2024-05-17T10:20:30x", false, true, kLocal},
      {"2024-05-17T1:20:30Z", true, true, kUtc - 9 * 3600},
      {"2024-05-17x", false, true, kMidnight},
      {"2024-05-1x", false, true, kMidnight - 16 * 86400},
      {"0000-05-17", true, true, 0},
      {"9999-12-31T23:59:59Z", true, true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + (c.utc ? " as UTC" : " as local"));
    for (std::int64_t now : {kWinter, kSummer}) {  // daylight time never counts
      setNow(now);
      CDateTime narrow(kUtc + 1);
      EXPECT_EQ(narrow.setXML(std::string(c.text), c.utc), c.result);
      EXPECT_EQ(narrow.unixTime(), c.want);
      EXPECT_EQ(describe(narrow.timeStamp()), describe(utcRecord(c.want)));
      CDateTime wide(kUtc + 1);
      EXPECT_EQ(wide.setXML(widened(c.text), c.utc), c.result);
      EXPECT_EQ(wide.unixTime(), c.want);
    }
  }
}

// Where the zone's rules give daylight saving a negative offset, local standard time is the
// smaller of its offsets: GMT in Ireland, summer or winter.
TEST_F(XmlDateTime, ReadsLocalStandardTimeOfANegativeSavingZone) {
  for (const char* tz : {kIrish, "Europe/Dublin"}) {
    if (tz[0] == 'E' && !std::filesystem::exists("/usr/share/zoneinfo/Europe/Dublin")) continue;
    ScopedZone zone(tz);
    for (std::int64_t now : {kWinter, kSummer}) {
      SCOPED_TRACE(std::string(tz) + " at " + std::to_string(now));
      setNow(now);
      CDateTime value;
      EXPECT_TRUE(value.setXML(std::string("2024-05-17T10:20:30"), false));
      EXPECT_EQ(value.unixTime(), kUtc);
      EXPECT_TRUE(value.setXML(widened("2024-01-15T10:20:30"), false));
      EXPECT_EQ(value.unixTime(), kUtc - 123 * 86400ul);
      EXPECT_EQ(CDateTime(utcRecord(kUtc), false).unixTime(), kUtc);
    }
  }
}

TEST_F(XmlDateTime, WideFieldsAreRead32BitUnsigned) {
  // The wide reader negates in unsigned 32-bit arithmetic, so -4294967286 is 10; the narrow
  // reader saturates at the limits of int and refuses it.
  const std::string text = "2024-05-17T-4294967286:20:30Z";
  CDateTime value;
  EXPECT_TRUE(value.setXML(widened(text), true));
  EXPECT_EQ(value.unixTime(), kUtc);
  EXPECT_TRUE(value.setXML(text, true));
  EXPECT_TRUE(value.empty());

  const std::string huge = "2024-05-17T10:20:4294967336Z";  // 40 in 32 bits
  EXPECT_TRUE(value.setXML(huge, true));
  EXPECT_TRUE(value.empty());
  EXPECT_TRUE(value.setXML(widened(huge), true));
  EXPECT_TRUE(value.empty());
}

// Only text in local time needs the zone: text in UTC is read whatever the zone gives.
TEST_F(XmlDateTime, AnUnreadableZoneLeavesOnlyLocalTimesEmpty) {
  failZoneReadings(EIO);
  const struct {
    const char* text;
    bool utc;
    unsigned long want;  // 0: the value is empty
  } kCases[] = {
      {"2024-05-17T10:20:30Z", true, kUtc},    {"2024-05-17T10:20:30Z", false, kUtc},
      {"2024-05-17T10:20:30", true, kUtc},     {"2024-05-17T10:20:30", false, 0},
      {"2024-05-17T10:20:30.5", false, 0},     {"2024-05-17", false, kMidnight},
      {"2024-05-17T10:20:30+02:00", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.text << " utc " << c.utc);
    CDateTime value(kUtc - 1);
    EXPECT_TRUE(value.setXML(std::string(c.text), c.utc));
    EXPECT_EQ(value.unixTime(), c.want);
    value.set(kUtc - 1);
    EXPECT_TRUE(value.setXML(widened(c.text), c.utc));
    EXPECT_EQ(value.unixTime(), c.want);
  }
}

TEST_F(XmlDateTime, ReadsBackWhatItWrites) {
  const unsigned long kInstants[] = {1,         59,         86399,      86400,
                                     951782400, 1715941230, 4107542400, 0xFFFFFFFEul};
  for (const char* tz : {kCentralEurope, kUsEastern}) {
    ScopedZone zone(tz);
    for (unsigned long instant : kInstants) {
      SCOPED_TRACE(std::string(tz) + " " + std::to_string(instant));
      const CDateTime original(instant);
      std::string withZone, withoutZone;
      std::wstring wideWithZone, wideWithoutZone;
      original.formatXMLDateTime(withZone, false);
      original.formatXMLDateTime(withoutZone, true);
      original.formatXMLDateTime(wideWithZone, false);
      original.formatXMLDateTime(wideWithoutZone, true);
      CDateTime read;
      for (bool utc : {true, false}) {
        EXPECT_TRUE(read.setXML(withZone, utc));
        EXPECT_EQ(read.unixTime(), instant);
        EXPECT_TRUE(read.setXML(wideWithZone, utc));
        EXPECT_EQ(read.unixTime(), instant);
      }
      EXPECT_TRUE(read.setXML(withoutZone, true));
      EXPECT_EQ(read.unixTime(), instant);
      EXPECT_TRUE(read.setXML(wideWithoutZone, true));
      EXPECT_EQ(read.unixTime(), instant);
    }
  }
  // Spread over the whole range.
  ScopedZone zone(kCentralEurope);
  std::uint64_t state = 12345;
  for (int i = 0; i < 2000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const unsigned long instant = static_cast<unsigned long>(state >> 32) % 0xFFFFFFFEul + 1;
    std::string text;
    CDateTime(instant).formatXMLDateTime(text, false);
    CDateTime read;
    ASSERT_TRUE(read.setXML(text, false)) << text;
    ASSERT_EQ(read.unixTime(), instant) << text;
  }
}

TEST_F(XmlDateTime, ReadsDatesWithoutZoneConversion) {
  ScopedZone zone(kUsEastern);
  const struct {
    const char* text;
    bool result;
    const char* want;
  } kCases[] = {
      {"2024-05-17", true, "2024-5-17"},
      {"2024-05-17T23:30:00Z", true, "2024-5-17"},
      {"2024-05-17T23:30:00+05:00", true, "2024-5-17"},
      {"2024-02-29", true, "2024-2-29"},
      {"2024-02-30", true, "0-0-0"},
      {"2024-05-", true, "0-0-0"},
      {"2024-70000-01", true, "0-0-0"},
      {"", true, "0-0-0"},
      {"2024", false, "0-0-0"},
      {"-2024-05-17", false, "0-0-0"},
      {"2024--17", false, "0-0-0"},
      {"20240517", false, "0-0-0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    CDate narrow(Date_t{1999, 1, 1});
    EXPECT_EQ(narrow.setXML(std::string(c.text)), c.result);
    EXPECT_EQ(describe(narrow.date()), c.want);
    CDate wide(Date_t{1999, 1, 1});
    EXPECT_EQ(wide.setXML(widened(c.text)), c.result);
    EXPECT_EQ(describe(wide.date()), c.want);
  }
  CDate date(Date_t{2024, 5, 17});
  std::string text;
  CDate read;
  EXPECT_TRUE(read.setXML(date.formatXMLDate(text)));
  EXPECT_TRUE(read == date);
}

}  // namespace
