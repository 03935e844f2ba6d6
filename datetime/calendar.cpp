#include "datetime/calendar.h"

namespace srm::datetime {
namespace {

// The days of each month in a year without February 29.
constexpr unsigned kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days from 0000-03-01 to 1970-01-01. The arithmetic counts years from March, so that the leap
// day is the last day of its year.
constexpr std::int64_t kEpochDays = 719468;
constexpr std::int64_t kDaysPer400Years = 146097;

}  // namespace

bool isValid(const Date_t& date) {
  if (date.year <= 0 || date.month < 1 || date.month > 12 || date.day < 1) return false;
  // Every fourth year has February 29, centuries included.
  const unsigned length =
      date.month == 2 && date.year % 4 == 0 ? 29u : kMonthLength[date.month - 1];
  return date.day <= length;
}

bool isValid(const Time_t& time) { return time.hour < 24 && time.minute < 60 && time.second < 60; }

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * kDaysPer400Years + dayOfEra - kEpochDays;
}

Date_t civilFromDays(std::int64_t days) {
  days += kEpochDays;
  const std::int64_t era = (days >= 0 ? days : days - (kDaysPer400Years - 1)) / kDaysPer400Years;
  const std::int64_t dayOfEra = days - era * kDaysPer400Years;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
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

Date_t dateOf(const TIMESTAMP_STRUCT& record) { return {record.year, record.month, record.day}; }

Time_t timeOf(const TIMESTAMP_STRUCT& record) {
  return {record.hour, record.minute, record.second, record.fraction};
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
