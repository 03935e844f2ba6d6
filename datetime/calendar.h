// Calendar arithmetic of the proleptic Gregorian calendar, and the validity rules and order of
// the date and time records.
//
// The arithmetic gives what the C runtime's timegm and gmtime_r give, without their process-wide
// lock and their several passes.
#pragma once

#include <cstdint>

#include "srm/datetime.h"

namespace srm::datetime {

constexpr std::int64_t kSecondsPerDay = 86400;

// The days of each month in a year without February 29.
inline constexpr unsigned kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

inline bool isValid(const Date_t& date) {
  if (date.year <= 0 || date.month < 1 || date.month > 12 || date.day < 1) return false;
  // Every fourth year has February 29, centuries included.
  const unsigned length =
      date.month == 2 && date.year % 4 == 0 ? 29u : kMonthLength[date.month - 1];
  return date.day <= length;
}

// A valid date that the Gregorian calendar has: not February 29 of a century year that is no
// leap year (1900, 2100), which the validity rule lets through.
inline bool isCalendarDay(const Date_t& date) {
  return isValid(date) &&
         !(date.month == 2 && date.day == 29 && date.year % 100 == 0 && date.year % 400 != 0);
}

inline bool isValid(const Time_t& time) {
  return time.hour < 24 && time.minute < 60 && time.second < 60;
}

// Days from 1970-01-01 to a date from year 1 on (negative before 1970); month 1 to 12, and a day
// beyond the month's end carries into the next month.
std::int64_t daysFromCivil(unsigned year, unsigned month, unsigned day);

// The date that many days after 1970-01-01, for counts up to 2^32 / 86400 (the range of the
// 32-bit unix time).
Date_t civilFromDays(std::uint32_t days);

// The number of seconds into the range 0 to 86399, wrapping around the clock.
std::int64_t wrapAroundDay(std::int64_t seconds);

// The date and the time of day of a timestamp record.
inline Date_t dateOf(const TIMESTAMP_STRUCT& record) {
  return {record.year, record.month, record.day};
}

inline Time_t timeOf(const TIMESTAMP_STRUCT& record) {
  return {record.hour, record.minute, record.second, record.fraction};
}

// -1, 0 or 1 as a is below, equal to or above b.
template <typename T>
int threeWay(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// -1, 0 or 1 as a is before, equal to or after b, field by field (year signed).
int order(const TIMESTAMP_STRUCT& a, const TIMESTAMP_STRUCT& b);
int order(const Date_t& a, const Date_t& b);
int order(const Time_t& a, const Time_t& b);

}  // namespace srm::datetime
