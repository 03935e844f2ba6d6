// Calendar arithmetic of the proleptic Gregorian calendar, and the validity rules and order of
// the date and time records.
//
// The arithmetic gives what the C runtime's timegm and gmtime_r give, without their process-wide
// lock; it is exact for every count of days a 64-bit integer holds.
#pragma once

#include <cstdint>

#include "srm/datetime.h"

namespace srm::datetime {

constexpr std::int64_t kSecondsPerDay = 86400;

bool isValid(const Date_t& date);
bool isValid(const Time_t& time);

// Days from 1970-01-01 to the date; a day beyond the month's end carries into the next month.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);

// The date that many days after 1970-01-01 (before it for a negative count). The year must fit
// in the record.
Date_t civilFromDays(std::int64_t days);

// The number of seconds into the range 0 to 86399, wrapping around the clock.
std::int64_t wrapAroundDay(std::int64_t seconds);

// The date and the time of day of a timestamp record.
Date_t dateOf(const TIMESTAMP_STRUCT& record);
Time_t timeOf(const TIMESTAMP_STRUCT& record);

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
