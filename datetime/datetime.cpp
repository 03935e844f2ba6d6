// CDateTime: an instant to the second as Unix time and as a record, its order and text forms.
#include "srm/datetime.h"

#include <ctime>

#include "datetime/calendar.h"
#include "datetime/textform.h"
#include "os/os.h"
#include "platform/zone.h"
#include "srm/platform.h"

using srm::datetime::Fields;
using srm::datetime::kSecondsPerDay;
using srm::datetime::threeWay;

namespace {

// 4294967295 is 2106-02-07 06:28:15 UTC: day 49710 and 23295 seconds into it.
constexpr std::int64_t kLastUnixTime = 0xFFFFFFFF;

// Whether the 32-bit unix time holds the instant; 0 is the empty value.
bool holds(std::int64_t seconds) { return seconds >= 1 && seconds <= kLastUnixTime; }

// The text forms: the pattern of a set value (local: of its local breakdown) and the text of
// the empty value.
enum Form : int {
  // The values index kForms, so a new form goes in at the same place in both.
  kXML,
  kXMLWithoutZone,
  kODBC,
  kODBCPlus,
  kLocalODBC,
  kLocalODBCPlus,
  kYYYYMMDDHHMMSS,
  kLocalYYYYMMDDHHMMSS,
  kMMDDYYYYHHMMSS,
  kLocalMMDDYYYYHHMMSS,
};

struct FormText {
  const char* pattern;
  // Holds no % sign, so render copies it unchanged and the fields passed along do not matter.
  const char* emptyText;
  bool local;
};

constexpr FormText kForms[] = {
    {"%Y-%m-%dT%H:%M:%SZ", "1970-01-01T00:00:00Z", false},
    {"%Y-%m-%dT%H:%M:%S", "1970-01-01T00:00:00", false},
    {"{ts'%Y-%m-%d %H:%M:%S'}", "{ts'1970-01-01 00:00:00'}", false},
    {"{ts+'%Y-%m-%d %H:%M:%S+'}", "{ts+'1970-01-01 00:00:00+'}", false},
    {"{ts'%Y-%m-%d %H:%M:%S'}", "{ts'1970-01-01 00:00:00'}", true},
    {"{ts+'%Y-%m-%d %H:%M:%S+'}", "{ts+'1970-01-01 00:00:00+'}", true},
    {"%Y/%m/%d %H:%M:%S", "1970/01/01 00:00:00", false},
    {"%Y/%m/%d %H:%M:%S", "1970/01/01 00:00:00", true},
    {"%m-%d-%Y %H:%M:%S", "01/01/1970 00:00:00", false},
    {"%m/%d/%Y %H:%M:%S", "01/01/1970 00:00:00", true},
};

Fields fieldsOf(const TIMESTAMP_STRUCT& r) {
  return {r.year, r.month, r.day, r.hour, r.minute, r.second};
}

// std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
Fields fieldsOf(const std::tm& t) {
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

}  // namespace

// The reference is to static storage and stays valid for the whole program. Year 0 fails isValid,
// so handing this record to a setter gives the empty value again.
const TIMESTAMP_STRUCT& DTGetConst_EmptyTimeStamp() {
  static constexpr TIMESTAMP_STRUCT kEmpty{};
  return kEmpty;
}

const Time_t& DTGetConst_EmptyTime() {
  static constexpr Time_t kEmpty{};
  return kEmpty;
}

const Date_t& DTGetConst_EmptyDate() {
  static constexpr Date_t kEmpty{};
  return kEmpty;
}

// A default-built value is the current time, not the empty one; it is empty only if the clock
// reading is out of range.
CDateTime::CDateTime() : timeStampComparison_(false), unixTime_(0), timeStamp_{} { set(); }

CDateTime::CDateTime(const TIMESTAMP_STRUCT& record, bool utc)
    : timeStampComparison_(false), unixTime_(0), timeStamp_{} {
  set(record, utc);
}

CDateTime::CDateTime(unsigned long unixTime)
    : timeStampComparison_(false), unixTime_(0), timeStamp_{} {
  set(unixTime);
}

// Copying carries timeStampComparison_ along with the value, whereas assigning a count or a record
// leaves the flag as it is.
CDateTime::CDateTime(const CDateTime& other) = default;
CDateTime::~CDateTime() { clear(); }
CDateTime& CDateTime::operator=(const CDateTime& other) = default;

CDateTime& CDateTime::operator=(unsigned long unixTime) {
  set(unixTime);
  return *this;
}

CDateTime& CDateTime::operator=(const TIMESTAMP_STRUCT& record) {
  set(record, true);
  return *this;
}

// The form tested is the one that order would compare.
bool CDateTime::empty() const {
  return timeStampComparison_ ? srm::datetime::order(timeStamp_, DTGetConst_EmptyTimeStamp()) == 0
                              : unixTime_ == 0;
}

void CDateTime::clear() {
  unixTime_ = 0;
  timeStamp_ = DTGetConst_EmptyTimeStamp();
}

unsigned long CDateTime::set() {
  clear();
  const std::int64_t now = platformTime(nullptr);
  if (holds(now)) {
    unixTime_ = static_cast<std::uint32_t>(now);
    setTimeStamp();
  }
  return unixTime_;
}

unsigned long CDateTime::set(unsigned long unixTime) {
  clear();
  // 0xFFFFFFFF is refused as well: it is what a failed 32-bit clock reading gives.
  if (unixTime != 0 && unixTime < kLastUnixTime) {
    // The cast loses nothing, because the range check above has already refused larger counts
    // where unsigned long has 64 bits.
    unixTime_ = static_cast<std::uint32_t>(unixTime);
    setTimeStamp();
  }
  return unixTime_;
}

const TIMESTAMP_STRUCT& CDateTime::set(const TIMESTAMP_STRUCT& record, bool utc) {
  return setRecord(record, utc, true);
}

// Turns a UTC or local record into seconds and stores both forms. The result is the stored UTC
// record, or the shared empty one when the fields are invalid, the zone cannot be read or the
// instant does not fit; the early clear makes the object itself empty in these cases.
const TIMESTAMP_STRUCT& CDateTime::setRecord(const TIMESTAMP_STRUCT& record, bool utc,
                                             bool zoneForUTC) {
  using srm::datetime::dateOf;
  using srm::datetime::isValid;
  using srm::datetime::timeOf;
  clear();
  // An all-zero record is refused here too: year 0 is not valid.
  std::int32_t bias = 0;
  // The checks run left to right, so the zone is read only for a valid record, and bias stays 0
  // when no read is asked for. With zoneForUTC set, a UTC record too is refused if the zone cannot
  // be read.
  if (!isValid(dateOf(record)) || !isValid(timeOf(record)) ||
      ((!utc || zoneForUTC) && srm::platform::readStandardBias(&bias) != 0)) {
    return DTGetConst_EmptyTimeStamp();
  }
  // Local standard time is UTC minus the standard offset: UTC = local + bias.
  const std::int64_t days =
      srm::datetime::daysFromCivil(static_cast<unsigned>(record.year), record.month, record.day);
  // For 1970-01-02 01:01:01 UTC, days is 1 and the sum is 86400 + 3600 + 60 + 1 = 90061; as a
  // local time with a bias of 3600 it is 93661. The 64-bit sum may be negative or exceed 32 bits,
  // which lets holds judge it before the cast.
  const std::int64_t seconds = days * kSecondsPerDay + std::int64_t{record.hour} * 3600 +
                               std::int64_t{record.minute} * 60 + record.second + (utc ? 0 : bias);
  if (!holds(seconds)) return DTGetConst_EmptyTimeStamp();
  unixTime_ = static_cast<std::uint32_t>(seconds);
  // A UTC record of a day the calendar has is already its own breakdown.
  if (utc && srm::datetime::isCalendarDay(dateOf(record))) {
    timeStamp_ = record;
    // Unix time counts whole seconds, so the fraction is dropped to match what setTimeStamp would
    // give.
    timeStamp_.fraction = 0;
    return timeStamp_;
  }
  // Local records come here because their fields are not the UTC ones. So does February 29, 2100:
  // daysFromCivil carried it to day 47541, and the record becomes 2100-03-01.
  return setTimeStamp();
}

// Rebuilds the record from unixTime_. The value 0 needs its own branch, as the arithmetic would
// give 1970-01-01 and not the all-zero record that empty looks for.
const TIMESTAMP_STRUCT& CDateTime::setTimeStamp() {
  if (unixTime_ == 0) {
    timeStamp_ = DTGetConst_EmptyTimeStamp();
    return timeStamp_;
  }
  const Date_t date =
      srm::datetime::civilFromDays(static_cast<std::uint32_t>(unixTime_ / kSecondsPerDay));
  // For 90061 the day count is 1 and inDay is 3661, which the divisions below split into 01:01:01.
  const std::uint32_t inDay = static_cast<std::uint32_t>(unixTime_ % kSecondsPerDay);
  timeStamp_.year = date.year;
  timeStamp_.month = date.month;
  timeStamp_.day = date.day;
  timeStamp_.hour = static_cast<std::uint16_t>(inDay / 3600);
  timeStamp_.minute = static_cast<std::uint16_t>(inDay % 3600 / 60);
  timeStamp_.second = static_cast<std::uint16_t>(inDay % 60);
  timeStamp_.fraction = 0;
  return timeStamp_;
}

// In record mode the fields are compared as they stand, fraction included, and the record need not
// fit the unix time. Otherwise it is converted as UTC: its fraction is ignored, and a record that
// set refuses counts as 0, equal to the empty value.
int CDateTime::order(const TIMESTAMP_STRUCT& record) const {
  if (timeStampComparison_) return srm::datetime::order(timeStamp_, record);
  return threeWay(unixTime_, CDateTime(record, true).unixTime_);
}

// Only this object's flag picks the mode; the flag of other is not looked at.
int CDateTime::order(const CDateTime& other) const {
  if (timeStampComparison_) return srm::datetime::order(timeStamp_, other.timeStamp_);
  return threeWay(unixTime_, other.unixTime_);
}

// Against a count the unix times are compared whole: a count beyond 32 bits is never equal.
bool CDateTime::operator==(unsigned long unixTime) const { return unixTime_ == unixTime; }
bool CDateTime::operator!=(unsigned long unixTime) const { return unixTime_ != unixTime; }
bool CDateTime::operator<(unsigned long unixTime) const { return unixTime_ < unixTime; }
bool CDateTime::operator<=(unsigned long unixTime) const { return unixTime_ <= unixTime; }
bool CDateTime::operator>(unsigned long unixTime) const { return unixTime_ > unixTime; }
bool CDateTime::operator>=(unsigned long unixTime) const { return unixTime_ >= unixTime; }

bool CDateTime::operator==(const TIMESTAMP_STRUCT& record) const { return order(record) == 0; }
bool CDateTime::operator!=(const TIMESTAMP_STRUCT& record) const { return order(record) != 0; }
bool CDateTime::operator<(const TIMESTAMP_STRUCT& record) const { return order(record) < 0; }
bool CDateTime::operator<=(const TIMESTAMP_STRUCT& record) const { return order(record) <= 0; }
bool CDateTime::operator>(const TIMESTAMP_STRUCT& record) const { return order(record) > 0; }
bool CDateTime::operator>=(const TIMESTAMP_STRUCT& record) const { return order(record) >= 0; }

bool CDateTime::operator==(const CDateTime& other) const { return order(other) == 0; }
bool CDateTime::operator!=(const CDateTime& other) const { return order(other) != 0; }
bool CDateTime::operator<(const CDateTime& other) const { return order(other) < 0; }
bool CDateTime::operator<=(const CDateTime& other) const { return order(other) <= 0; }
bool CDateTime::operator>(const CDateTime& other) const { return order(other) > 0; }
bool CDateTime::operator>=(const CDateTime& other) const { return order(other) >= 0; }

DT_CompareReturn CDateTime::compare(unsigned long unixTime) const {
  // The argument's position relative to this value.
  return static_cast<DT_CompareReturn>(threeWay<unsigned long>(unixTime, unixTime_));
}

// This goes through the seconds whatever timeStampComparison_ says, so a refused record takes part
// as 0.
DT_CompareReturn CDateTime::compare(const TIMESTAMP_STRUCT& record) const {
  return compare(CDateTime(record, true).unixTime());
}

DT_CompareReturn CDateTime::compare(const CDateTime& other) const {
  return compare(other.unixTime());
}

// Moves the instant and answers true, or answers false and leaves both forms untouched. The empty
// value counts as 0, so a forward shift of 60 from it gives 1970-01-01 00:01:00, while a shift of
// 0 keeps it empty.
bool CDateTime::shiftBy(std::int64_t seconds) {
  const std::int64_t target = static_cast<std::int64_t>(unixTime_) + seconds;
  // Backwards a shift may never reach the epoch; forwards never pass the last instant.
  if (seconds < 0 ? target <= 0 : target > kLastUnixTime) return false;
  unixTime_ = static_cast<std::uint32_t>(target);
  setTimeStamp();
  return true;
}

bool CDateTime::bySeconds(int seconds) { return shiftBy(seconds); }
bool CDateTime::byMinutes(int minutes) { return shiftBy(std::int64_t{minutes} * 60); }
bool CDateTime::byHours(int hours) { return shiftBy(std::int64_t{hours} * 3600); }
// The product is formed in 64 bits: 32767 days are 2831068800 seconds, more than a 32-bit int
// holds.
bool CDateTime::byDays(short days) { return shiftBy(std::int64_t{days} * kSecondsPerDay); }

// The shift ignores calendar months, so the day and time of day can move: 12 months are 31536345
// seconds, or 365 days, 5 minutes and 45 seconds.
bool CDateTime::byMonths(short months) {
  // A month is 30.417 days, truncated toward zero: one month is 2,628,028 seconds.
  return shiftBy(static_cast<std::int64_t>(months * 30.417 * 86400.0));
}

template <typename Ch>
std::basic_string<Ch>& CDateTime::format(std::basic_string<Ch>& out, int form) const {
  // form is not range-checked and has to be one of the Form values.
  const FormText& text = kForms[form];
  // The empty value gets its fixed text before any local conversion, so the zone does not alter
  // it.
  if (unixTime_ == 0) return srm::datetime::render(out, text.emptyText, Fields{});
  if (!text.local) return srm::datetime::render(out, text.pattern, fieldsOf(timeStamp_));
  std::tm local{};
  // When the local breakdown fails, the caller gets an empty string and not the former content of
  // out.
  if (!srmos::localTime(unixTime_, &local)) {
    out.clear();
    return out;
  }
  return srm::datetime::render(out, text.pattern, fieldsOf(local));
}

// withoutZone only leaves off the closing Z; the time written is UTC either way.
std::string& CDateTime::formatXMLDateTime(std::string& out, bool withoutZone) const {
  return format(out, withoutZone ? kXMLWithoutZone : kXML);
}
std::wstring& CDateTime::formatXMLDateTime(std::wstring& out, bool withoutZone) const {
  return format(out, withoutZone ? kXMLWithoutZone : kXML);
}
std::string& CDateTime::formatODBCDate(std::string& out, bool plus) const {
  return format(out, plus ? kODBCPlus : kODBC);
}
std::wstring& CDateTime::formatODBCDate(std::wstring& out, bool plus) const {
  return format(out, plus ? kODBCPlus : kODBC);
}
std::string& CDateTime::formatLocalODBCDate(std::string& out, bool plus) const {
  return format(out, plus ? kLocalODBCPlus : kLocalODBC);
}
std::wstring& CDateTime::formatLocalODBCDate(std::wstring& out, bool plus) const {
  return format(out, plus ? kLocalODBCPlus : kLocalODBC);
}
std::string& CDateTime::formatYYYYMMDDHHMMSS(std::string& out) const {
  return format(out, kYYYYMMDDHHMMSS);
}
std::wstring& CDateTime::formatYYYYMMDDHHMMSS(std::wstring& out) const {
  return format(out, kYYYYMMDDHHMMSS);
}
std::string& CDateTime::formatLocalYYYYMMDDHHMMSS(std::string& out) const {
  return format(out, kLocalYYYYMMDDHHMMSS);
}
std::wstring& CDateTime::formatLocalYYYYMMDDHHMMSS(std::wstring& out) const {
  return format(out, kLocalYYYYMMDDHHMMSS);
}
std::string& CDateTime::formatMMDDYYYYHHMMSS(std::string& out) const {
  return format(out, kMMDDYYYYHHMMSS);
}
std::wstring& CDateTime::formatMMDDYYYYHHMMSS(std::wstring& out) const {
  return format(out, kMMDDYYYYHHMMSS);
}
std::string& CDateTime::formatLocalMMDDYYYYHHMMSS(std::string& out) const {
  return format(out, kLocalMMDDYYYYHHMMSS);
}
std::wstring& CDateTime::formatLocalMMDDYYYYHHMMSS(std::wstring& out) const {
  return format(out, kLocalMMDDYYYYHHMMSS);
}
