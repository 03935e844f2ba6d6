// Test helpers for the clock and the time zone: TZ set for one scope, and a fixture whose
// clock stands still at an instant the test chooses.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "os/overrides.h"

// POSIX zones one hour east and five hours west of UTC, with their daylight rules.
inline constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
inline constexpr const char* kUsEastern = "EST5EDT,M3.2.0,M11.1.0";
// A zone whose rules give daylight saving a negative offset: winter GMT as daylight time,
// summer UTC+1 as standard time, as tzdata gives Europe/Dublin.
inline constexpr const char* kIrish = "IST-1GMT0,M10.5.0,M3.5.0/1";

// Instants in standard and in daylight time of both zones above.
inline constexpr std::int64_t kWinter = 1705312800;  // 2024-01-15 10:00:00 UTC
inline constexpr std::int64_t kSummer = 1720000000;  // 2024-07-03 09:46:40 UTC

// Sets TZ (or removes it, for null) and re-reads the zone; puts both back at the end.
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    set(tz);
  }
  ~ScopedZone() { set(previous_ ? previous_->c_str() : nullptr); }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  static void set(const char* tz) {
    if (tz != nullptr) {
      setenv("TZ", tz, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  std::optional<std::string> previous_;
};

// The OS clock answers now() until the test ends; every OS override is reset afterwards.
class FixedClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setNow(kWinter);
    srmos::overrides().wallClock = [] { return srmos::WallTime{now_.load(), 0}; };
  }
  void TearDown() override { srmos::resetOverrides(); }

  static void setNow(std::int64_t seconds) { now_.store(seconds); }

  // Makes every zone reading fail with number.
  static void failZoneReadings(int number) {
    failure_ = number;
    srmos::overrides().readTimeZone = [](bool, srmos::ZoneReading*) { return failure_.load(); };
  }

 private:
  static inline std::atomic<std::int64_t> now_{0};
  static inline std::atomic<int> failure_{0};
};
