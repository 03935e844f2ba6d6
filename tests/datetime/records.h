// Record builders and printers for the date and time tests.
#pragma once

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>

#include "srm/datetime.h"

// The casts narrow without a check, so a value too large for its field wraps: month 65541 is
// stored as 5. Callers must pass numbers that fit.
inline TIMESTAMP_STRUCT stamp(int year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0, std::uint32_t fraction = 0) {
  return {static_cast<std::int16_t>(year),
          static_cast<std::uint16_t>(month),
          static_cast<std::uint16_t>(day),
          static_cast<std::uint16_t>(hour),
          static_cast<std::uint16_t>(minute),
          static_cast<std::uint16_t>(second),
          fraction};
}

// The C runtime's UTC breakdown of a unix time; the empty record for 0.
inline TIMESTAMP_STRUCT utcRecord(std::int64_t unixTime) {
  // Without this case 0 would break down as 1970-01-01 00:00:00, while the tests use 0 to mean an
  // empty value.
  if (unixTime == 0) return TIMESTAMP_STRUCT{};
  const time_t seconds = static_cast<time_t>(unixTime);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 1715941230 arrives as 124 and 4 and leaves as
  // 2024 and 5.
  return stamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

inline std::string describe(const TIMESTAMP_STRUCT& r) {
  // Numbers are not padded, and the fraction prints as a bare integer, so expected strings read
  // like 2024-5-17 10:20:30.0.
  return std::to_string(r.year) + "-" + std::to_string(r.month) + "-" + std::to_string(r.day) +
         " " + std::to_string(r.hour) + ":" + std::to_string(r.minute) + ":" +
         std::to_string(r.second) + "." + std::to_string(r.fraction);
}

inline std::string describe(const Date_t& d) {
  return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

inline std::string describe(const Time_t& t) {
  return std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) +
         "." + std::to_string(t.fraction);
}

// Converts char by char without decoding, so it suits ASCII text.
inline std::wstring widened(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}
