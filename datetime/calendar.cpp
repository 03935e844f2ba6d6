// Calendar arithmetic: days from a civil date and back, and the order of the date and time records.
#include "datetime/calendar.h"

namespace srm::datetime {
namespace {

// Days from 0000-03-01 to 1970-01-01.
constexpr std::uint32_t kEpochDays = 719468;
constexpr std::uint32_t kDaysPer400Years = 146097;

}  // namespace

std::int64_t daysFromCivil(unsigned year, unsigned month, unsigned day) {
  // Years begin in March here, so that a leap day ends its year; one era (400 years) is added
  // so that year 1 does not go below 0. Every step fits in 32 bits for a 16-bit year.
  const std::uint32_t y = year - (month <= 2 ? 1 : 0) + 400;
  const std::uint32_t era = y / 400;
  const std::uint32_t yearOfEra = y - era * 400;
  const std::uint32_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::uint32_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return std::int64_t{era} * kDaysPer400Years + dayOfEra - kDaysPer400Years - kEpochDays;
}

Date_t civilFromDays(std::uint32_t days) {
  // In 32 bits for any count of days of the 32-bit unix time.
  const std::uint32_t shifted = days + kEpochDays;
  const std::uint32_t era = shifted / kDaysPer400Years;
  const std::uint32_t dayOfEra = shifted - era * kDaysPer400Years;
  const std::uint32_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::uint32_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const std::uint32_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const std::uint32_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const std::uint32_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<std::int16_t>(year), static_cast<std::uint16_t>(month),
          static_cast<std::uint16_t>(day)};
}

std::int64_t wrapAroundDay(std::int64_t seconds) {
  const std::int64_t rest = seconds % kSecondsPerDay;
  return rest < 0 ? rest + kSecondsPerDay : rest;
}

int order(const TIMESTAMP_STRUCT& a, const TIMESTAMP_STRUCT& b) {
  if (const int byDate = order(dateOf(a), dateOf(b))) return byDate;
  return order(timeOf(a), timeOf(b));
}

int order(const Date_t& a, const Date_t& b) {
  if (a.year != b.year) return threeWay(a.year, b.year);
  if (a.month != b.month) return threeWay(a.month, b.month);
  return threeWay(a.day, b.day);
}

int order(const Time_t& a, const Time_t& b) {
  if (a.hour != b.hour) return threeWay(a.hour, b.hour);
  if (a.minute != b.minute) return threeWay(a.minute, b.minute);
  if (a.second != b.second) return threeWay(a.second, b.second);
  return threeWay(a.fraction, b.fraction);
}

}  // namespace srm::datetime
