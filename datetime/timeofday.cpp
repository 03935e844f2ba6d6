// CTime: a time of day, its local and UTC forms, order and text forms.
#include "datetime/calendar.h"
#include "datetime/textform.h"
#include "platform/zone.h"
#include "srm/datetime.h"
#include "srm/text.h"

using srm::datetime::kSecondsPerDay;

namespace {

srm::datetime::Fields fieldsOf(const Time_t& t) { return {0, 0, 0, t.hour, t.minute, t.second}; }

// Needs 0 to 86399, since 86400 would give hour 24; callers wrap or check first. 3661 gives
// 01:01:01.
Time_t split(std::int64_t seconds) {
  return {static_cast<std::uint16_t>(seconds / 3600),
          static_cast<std::uint16_t>(seconds % 3600 / 60), static_cast<std::uint16_t>(seconds % 60),
          0};
}

// The offset from local time of day now to UTC: the standard bias plus, while daylight time
// is in effect, the daylight bias. False when the zone cannot be read.
bool zoneOffset(std::int64_t* offset) {
  // The biases are in seconds, as they are added to seconds of the day. offset is written only on
  // success, so a caller needs its own answer to a failure.
  TimeZone_t zone;
  if (srm::platform::readZoneBiases(true, zone) != 0) return false;
  *offset = std::int64_t{zone.bias} + (zone.daylightInEffect ? zone.daylightBias : 0);
  return true;
}

constexpr const char* kHHMMSS = "%H:%M:%S";
constexpr const char* kODBCTime = "{t'%H:%M:%S'}";
constexpr const char* kODBCTimePlus = "{t+'%H:%M:%S+'}";

}  // namespace

CTime::CTime() : time_{} { set(); }
// The result of set is dropped here: an invalid time shows only as an empty object.
CTime::CTime(const Time_t& time, bool utc) : time_{} { set(time, utc); }
CTime::CTime(const CTime& other) = default;
CTime::~CTime() { clear(); }
CTime& CTime::operator=(const CTime& other) = default;

CTime& CTime::operator=(const Time_t& time) {
  set(time, true);
  return *this;
}

// Only the time fields are used and checked; the record's date plays no part.
CTime& CTime::operator=(const TIMESTAMP_STRUCT& record) {
  set(srm::datetime::timeOf(record), true);
  return *this;
}

// Midnight with no fraction is the same value as empty, and the two cannot be told apart.
bool CTime::empty() const { return order(DTGetConst_EmptyTime()) == 0; }
void CTime::clear() { time_ = DTGetConst_EmptyTime(); }

unsigned int CTime::seconds() const {
  return time_.hour * 3600u + time_.minute * 60u + time_.second;
}

const Time_t& CTime::set() {
  // The time comes from the UTC record, whose fraction is 0.
  time_ = srm::datetime::timeOf(CDateTime().timeStamp());
  return time_;
}

// An invalid time leaves the object empty. Midnight given as local fields is converted like any
// other time.
bool CTime::set(const Time_t& time, bool utc) {
  clear();
  if (!srm::datetime::isValid(time)) return false;
  time_ = time;
  return utc || toUtc();
}

bool CTime::set(unsigned short hour, unsigned short minute, unsigned short second, bool utc) {
  return set(Time_t{hour, minute, second, 0}, utc);
}

bool CTime::set(unsigned int seconds, bool utc) {
  // This refusal comes before clear, so a count beyond one day keeps the time already held.
  if (seconds > kSecondsPerDay) return false;
  clear();
  // Midnight at either end of the day is the empty time, never converted.
  if (seconds == 0 || seconds == kSecondsPerDay) return true;
  setSeconds(seconds);
  return utc || toUtc();
}

void CTime::setSeconds(unsigned int seconds) { time_ = split(seconds); }

// Expects the local time in time_ and replaces it with UTC. On false, time_ still holds the local
// time.
bool CTime::toUtc() {
  std::int64_t offset;
  if (!zoneOffset(&offset)) return false;
  // With an offset of 18000, local 22:00:00 is 79200 + 18000 = 97200, which wraps to 10800, or
  // 03:00:00.
  time_ = split(srm::datetime::wrapAroundDay(seconds() + offset));
  return true;
}

Time_t CTime::local() const {
  std::int64_t offset;
  // Without a readable zone the UTC time is given as if it were local.
  if (!zoneOffset(&offset)) offset = 0;
  // 03:00:00 with an offset of 18000 is 10800 - 18000 = -7200, which wraps to 79200, or 22:00:00.
  return split(srm::datetime::wrapAroundDay(std::int64_t{seconds()} - offset));
}

// The fraction counts too, so times within the same second can differ.
int CTime::order(const Time_t& time) const { return srm::datetime::order(time_, time); }

bool CTime::operator==(const Time_t& time) const { return order(time) == 0; }
bool CTime::operator!=(const Time_t& time) const { return order(time) != 0; }
bool CTime::operator<(const Time_t& time) const { return order(time) < 0; }
bool CTime::operator<=(const Time_t& time) const { return order(time) <= 0; }
bool CTime::operator>(const Time_t& time) const { return order(time) > 0; }
bool CTime::operator>=(const Time_t& time) const { return order(time) >= 0; }
bool CTime::operator==(const CTime& other) const { return order(other.time_) == 0; }
bool CTime::operator!=(const CTime& other) const { return order(other.time_) != 0; }
bool CTime::operator<(const CTime& other) const { return order(other.time_) < 0; }
bool CTime::operator<=(const CTime& other) const { return order(other.time_) <= 0; }
bool CTime::operator>(const CTime& other) const { return order(other.time_) > 0; }
bool CTime::operator>=(const CTime& other) const { return order(other.time_) >= 0; }

DT_CompareReturn CTime::compare(const Time_t& time) const {
  return static_cast<DT_CompareReturn>(order(time));
}

DT_CompareReturn CTime::compare(const CTime& other) const { return compare(other.time_); }

// Shifts of up to one day either way are taken; a larger one is refused and changes nothing.
bool CTime::bySeconds(int seconds) {
  if (seconds > kSecondsPerDay || seconds < -kSecondsPerDay) return false;
  // A whole day leaves the time of day where it is.
  if (seconds == 0 || seconds == kSecondsPerDay || seconds == -kSecondsPerDay) return true;
  // 23:59:50 plus 20 seconds is 86410, which wraps to 00:00:10; the caller is not told that
  // midnight was crossed.
  time_ = split(srm::datetime::wrapAroundDay(std::int64_t{this->seconds()} + seconds));
  return true;
}

bool CTime::byMinutes(int minutes) {
  // Checking before the multiplication keeps minutes * 60 within one day, so it cannot overflow an
  // int.
  if (minutes > 1440 || minutes < -1440) return false;
  if (minutes == 0 || minutes == 1440 || minutes == -1440) return true;
  return bySeconds(minutes * 60);
}

bool CTime::byHours(int hours) {
  if (hours > 24 || hours < -24) return false;
  if (hours == 0 || hours == 24 || hours == -24) return true;
  return bySeconds(hours * 3600);
}

std::string& CTime::formatHHMMSS(std::string& out) const {
  return srm::datetime::render(out, kHHMMSS, fieldsOf(time_));
}

std::wstring& CTime::formatHHMMSS(std::wstring& out) const {
  return srm::datetime::render(out, kHHMMSS, fieldsOf(time_));
}

std::string& CTime::formatLocalHHMMSS(std::string& out) const {
  return srm::datetime::render(out, kHHMMSS, fieldsOf(local()));
}

std::wstring& CTime::formatLocalHHMMSS(std::wstring& out) const {
  return srm::datetime::render(out, kHHMMSS, fieldsOf(local()));
}

std::string& CTime::formatODBCTime(std::string& out, bool plus) const {
  return srm::datetime::render(out, plus ? kODBCTimePlus : kODBCTime, fieldsOf(time_));
}

std::wstring& CTime::formatODBCTime(std::wstring& out, bool plus) const {
  std::string narrow;
  out = CWideString(formatODBCTime(narrow, plus)).wString();
  return out;
}

std::string& CTime::formatLocalODBCTime(std::string& out, bool plus) const {
  return srm::datetime::render(out, plus ? kODBCTimePlus : kODBCTime, fieldsOf(local()));
}

std::wstring& CTime::formatLocalODBCTime(std::wstring& out, bool plus) const {
  std::string narrow;
  out = CWideString(formatLocalODBCTime(narrow, plus)).wString();
  return out;
}
