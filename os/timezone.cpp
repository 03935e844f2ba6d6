// Linux answers for the time zone: the C runtime's zone state (tzset, timezone, tzname) and the
// local breakdown of the current time, read the way the date and time values expect a zone: a
// standard offset and, while daylight time is in force, a daylight offset east of it.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <limits>

#include "os/answers.h"
#include "os/os.h"
#include "os/overrides.h"
#include "os/syscalls.h"

namespace srmos {
namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kSystemZoneCheckIntervalMs = 1000;

// When the system zone was last looked at; kNever while TZ is set, so that the first reading
// after TZ is removed looks at once.
std::atomic<std::int64_t> g_systemZoneCheckedAt{kNever};
// How many times the system zone has been looked at: a reading taken under an older count
// may be out of date.
std::atomic<std::uint64_t> g_systemZoneLooks{0};

// A monotonic clock of a few milliseconds' grain, which is all the once-a-second look needs
// and costs a fraction of the exact one.
std::int64_t coarseMilliseconds() {
  timespec ts;
  sys::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The seconds of the wall clock (as wallClock() answers them, a test's clock included), of a
// few milliseconds' grain; time() reads them in a fraction of what the exact clock costs.
std::int64_t coarseWallSeconds() {
  if (auto fn = overridden(g_overrides.wallClock)) return fn().seconds;
  return static_cast<std::int64_t>(sys::time(nullptr));
}

// TZ's value, or null when it is not set: what getenv("TZ") answers, found in a few loads while
// the environment keeps its table, its length and TZ's entry. (The search itself costs as much
// as the rest of a zone reading: the environment is searched entry by entry.) A program that
// changes the environment does so through setenv, putenv or unsetenv, each of which gives TZ
// a new entry, moves the entries behind a removed one or grows the table. (Not clearenv: a
// table it frees could come back at the same address, shorter, before this thread looks again.)
struct EnvironmentMark {
  char** table = nullptr;
  std::size_t index = 0;        // where TZ stands; when it is not set, the table's length
  const char* entry = nullptr;  // TZ's entry; when it is not set, the last one
};

// What a thread knows of the zone, and under which TZ (or which look at the system zone) and
// for which year it holds. Kept per thread, so that readings share nothing but the runtime.
struct KnownZone {
  EnvironmentMark environment;
  bool valid = false;
  bool tzSet = false;
  std::size_t tzLength = 0;
  char tz[128] = {};  // TZ as it was; a longer TZ is never taken as known
  std::uint64_t systemLooks = 0;
  std::int64_t yearStart = 0;  // the UTC year whose January and July gave the offsets
  std::int64_t yearEnd = 0;
  std::int32_t bias = 0;  // standard bias in seconds, positive west
  // The runtime's rules mark the larger of the two offsets as standard time and the smaller
  // as daylight time (negative daylight saving, as tzdata gives Europe/Dublin); read here the
  // other way round.
  bool negativeSaving = false;
};

thread_local KnownZone t_zone;

const char* tzValue(EnvironmentMark& mark) {
  char** const table = environ;
  if (table != nullptr && table == mark.table) {
    if (mark.entry != nullptr && table[mark.index] == mark.entry &&
        strncmp(mark.entry, "TZ=", 3) == 0) {
      return mark.entry + 3;
    }
    if (table[mark.index] == nullptr && (mark.index == 0 || table[mark.index - 1] == mark.entry) &&
        (mark.entry == nullptr || strncmp(mark.entry, "TZ=", 3) != 0)) {
      return nullptr;
    }
  }
  mark = EnvironmentMark{table, 0, nullptr};
  if (table == nullptr) return nullptr;
  std::size_t i = 0;
  for (; table[i] != nullptr; ++i) {
    if (strncmp(table[i], "TZ=", 3) == 0) {
      mark.index = i;
      mark.entry = table[i];
      return table[i] + 3;
    }
  }
  mark.index = i;
  mark.entry = i > 0 ? table[i - 1] : nullptr;
  return nullptr;
}

bool stillKnown(const KnownZone& zone, const char* tz, std::int64_t now) {
  if (!zone.valid || now < zone.yearStart || now >= zone.yearEnd) return false;
  // The entry may be the same while its text is not: putenv leaves the caller's string in the
  // environment.
  if (tz != nullptr) return zone.tzSet && strncmp(tz, zone.tz, zone.tzLength + 1) == 0;
  if (zone.tzSet) return false;
  refreshTimeZone();  // looks at the system zone when a second has passed
  return zone.systemLooks == g_systemZoneLooks.load(std::memory_order_acquire);
}

// The offset east of UTC in force at noon UTC of a day, and whether the runtime calls it
// daylight time.
bool offsetOn(int year, int month, int day, long* offset, bool* daylight) {
  tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = 12;
  const time_t instant = timegm(&utc);
  tm local;
  if (instant == static_cast<time_t>(-1) || localtime_r(&instant, &local) == nullptr) return false;
  *offset = local.tm_gmtoff;
  *daylight = local.tm_isdst > 0;
  return true;
}

// The zone as known for now, read again when TZ, the system zone or the year has changed.
// Answers 0 or the errno value of a failed reading.
int knownZone(std::int64_t now, const KnownZone** out) {
  KnownZone& zone = t_zone;
  const char* tz = tzValue(zone.environment);
  if (!stillKnown(zone, tz, now)) {
    zone.valid = false;
    refreshTimeZone();
    const std::uint64_t looks = g_systemZoneLooks.load(std::memory_order_acquire);
    const time_t t = static_cast<time_t>(now);
    tm utc;
    if (gmtime_r(&t, &utc) == nullptr) return errno != 0 ? errno : EOVERFLOW;
    const int year = utc.tm_year + 1900;
    tm bound{};
    bound.tm_year = year - 1900;
    bound.tm_mday = 1;
    const time_t start = timegm(&bound);
    bound.tm_year += 1;
    const time_t end = timegm(&bound);
    long january, july;
    bool januaryDaylight, julyDaylight;
    if (!offsetOn(year, 1, 15, &january, &januaryDaylight) ||
        !offsetOn(year, 7, 15, &july, &julyDaylight)) {
      return errno != 0 ? errno : EOVERFLOW;
    }
    zone.negativeSaving =
        januaryDaylight != julyDaylight && (januaryDaylight ? january < july : july < january);
    // tzset leaves the standard offset of the zone's current rule in the runtime's timezone
    // (seconds west of UTC); converting other instants does not change it.
    zone.bias = zone.negativeSaving ? static_cast<std::int32_t>(-(january < july ? january : july))
                                    : static_cast<std::int32_t>(timezone);
    zone.yearStart = static_cast<std::int64_t>(start);
    zone.yearEnd = static_cast<std::int64_t>(end);
    zone.tzSet = tz != nullptr;
    zone.systemLooks = looks;
    const std::size_t length = tz != nullptr ? strlen(tz) : 0;
    if (length < sizeof zone.tz) {
      memcpy(zone.tz, tz != nullptr ? tz : "", length + 1);
      zone.tzLength = length;
      zone.valid = true;
    }
  }
  *out = &zone;
  return 0;
}

}  // namespace

void refreshTimeZone() {
  if (tzValue(t_zone.environment) != nullptr) {
    // The runtime compares TZ with the value it last read and re-reads only on a change.
    tzset();
    if (g_systemZoneCheckedAt.load(std::memory_order_relaxed) != kNever) {
      g_systemZoneCheckedAt.store(kNever, std::memory_order_relaxed);
    }
    return;
  }
  const std::int64_t now = coarseMilliseconds();
  std::int64_t last = g_systemZoneCheckedAt.load(std::memory_order_relaxed);
  if (last != kNever && now - last < kSystemZoneCheckIntervalMs) return;
  // One caller looks; the others go on with the zone they have.
  if (g_systemZoneCheckedAt.compare_exchange_strong(last, now, std::memory_order_relaxed)) {
    tzset();
    g_systemZoneLooks.fetch_add(1, std::memory_order_release);
  }
}

int machine::readTimeZone(bool daylight, ZoneReading* out) {
  const std::int64_t now = daylight ? srmos::wallClock().seconds : coarseWallSeconds();
  const KnownZone* zone = nullptr;
  if (const int error = knownZone(now, &zone)) return error;
  ZoneReading reading{zone->bias, false, 0};
  if (daylight) {
    // The runtime's state may have been set to another TZ since this thread last read it.
    refreshTimeZone();
    const time_t t = static_cast<time_t>(now);
    tm local;
    if (localtime_r(&t, &local) == nullptr) return errno != 0 ? errno : EOVERFLOW;
    if (zone->negativeSaving) {
      // Daylight time is in force while the larger offset is.
      const long standardOffset = -zone->bias;
      if (local.tm_gmtoff > standardOffset) {
        reading.daylightInEffect = true;
        reading.daylightBias = static_cast<std::int32_t>(standardOffset - local.tm_gmtoff);
      }
    } else if (local.tm_isdst > 0) {
      reading.daylightInEffect = true;
      reading.daylightBias = static_cast<std::int32_t>(-local.tm_gmtoff - reading.bias);
    }
  }
  *out = reading;
  return 0;
}

bool machine::timeZoneNames(std::string* standardName, std::string* daylightName) {
  refreshTimeZone();
  // The runtime keeps every name it hands out for the life of the process.
  const char* standard = tzname[0];
  const char* daylight = tzname[1];
  if (standard == nullptr || daylight == nullptr) return false;
  // Where the runtime's rules give daylight saving a negative offset, its daylight time is
  // the standard time here, and the other way round.
  const KnownZone* zone = nullptr;
  if (knownZone(coarseWallSeconds(), &zone) == 0 && zone != nullptr && zone->negativeSaving) {
    const char* swap = standard;
    standard = daylight;
    daylight = swap;
  }
  *standardName = standard;
  *daylightName = daylight;
  return true;
}

}  // namespace srmos
