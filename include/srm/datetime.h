// Date and time: an instant to the second (CDateTime), a calendar date (CDate) and a time of
// day (CTime), with their ODBC escape, XML and plain text forms.
//
// CDateTime keeps its instant as an unsigned 32-bit count of seconds since 1970-01-01 00:00:00
// UTC and, beside it, the UTC breakdown of that count in an ODBC timestamp record. It holds
// 1970-01-01 00:00:01 to 2106-02-07 06:28:15 UTC; the count 0 is the empty value, and a record
// or count outside that range leaves the value empty rather than wrapping it. "Local standard
// time" is UTC minus the zone's standard offset, whatever daylight rule is in force; the Local
// formats use the zone's full rules. The zone is read from the host at every call that needs
// it. Values are plain copyable objects for one thread at a time; the empty constants are
// read-only and may be shared.
//
// Every formatter replaces the whole content of the string it is given and returns it.
#pragma once

#include <cstdint>
#include <string>

#include "srm/export.h"

// The ODBC timestamp record (only its layout; no ODBC call is made).
typedef struct tagTIMESTAMP_STRUCT {
  std::int16_t year;
  std::uint16_t month;
  std::uint16_t day;
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint32_t fraction;  // billionths of a second
} TIMESTAMP_STRUCT;

// A date is valid when year > 0, month is 1 to 12 and day is 1 to the month's length; February
// has 29 days in every year divisible by 4 (1900 and 2100 included).
struct Date_t {
  std::int16_t year;
  std::uint16_t month;
  std::uint16_t day;
};

// A time of day is valid when hour < 24, minute < 60 and second < 60; fraction is not checked.
struct Time_t {
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint32_t fraction;  // billionths of a second
};

// The result of a compare operation. Each operation says which sign means which order: they
// do not all agree.
enum DT_CompareReturn : int {
  DT_Negative = -1,
  DT_Equal = 0,
  DT_Positive = 1,
};

// The all-zero records; a record is empty when it equals the matching constant.
SRM_API const TIMESTAMP_STRUCT& DTGetConst_EmptyTimeStamp();
SRM_API const Time_t& DTGetConst_EmptyTime();
SRM_API const Date_t& DTGetConst_EmptyDate();

class SRM_API CDateTime {
 public:
  // The current time.
  CDateTime();
  // set(record, utc).
  CDateTime(const TIMESTAMP_STRUCT& record, bool utc);
  // set(unixTime).
  CDateTime(unsigned long unixTime);
  // Copies the comparison flag too; every other constructor starts with it false.
  CDateTime(const CDateTime& other);
  ~CDateTime();

  CDateTime& operator=(const CDateTime& other);
  CDateTime& operator=(unsigned long unixTime);
  // The record is read as UTC.
  CDateTime& operator=(const TIMESTAMP_STRUCT& record);

  const TIMESTAMP_STRUCT& timeStamp() const { return timeStamp_; }
  unsigned long unixTime() const { return unixTime_; }

  // The comparison flag chooses what the comparison operators compare: false the unix times,
  // true the records field by field. Only the left operand's flag counts. clear() and every
  // set keep it.
  bool timeStampComparsion() const { return timeStampComparison_; }
  void setTimeStampComparsion(bool byRecord) { timeStampComparison_ = byRecord; }

  bool empty() const;
  void clear();

  // The current time; answers the new unix time (0 and empty when the clock is outside the
  // range this value holds).
  unsigned long set();
  // Answers the new unix time; 0 and above 0xFFFFFFFE are refused (the value is empty, 0).
  unsigned long set(unsigned long unixTime);
  // utc true reads the record as UTC, false as local standard time. Answers the stored record
  // (the UTC breakdown, fraction 0), or the empty constant when the record is all zero,
  // invalid, outside the range this value holds, or the zone cannot be read.
  const TIMESTAMP_STRUCT& set(const TIMESTAMP_STRUCT& record, bool utc);

  // Reads XML date-time text: a date, optionally "T" and a time of day with an optional
  // fraction, then an optional final "Z" for UTC. Text without the "Z" is UTC with utc true,
  // local standard time with false; a date alone is UTC midnight. A numeric zone offset is not
  // interpreted. False when a separator or a field is missing (the value is then empty); true
  // otherwise, with the value empty when a field is out of range, or when the text is in local
  // time and the zone cannot be read (text in UTC does not read the zone).
  bool setXML(const std::string& text, bool utc);
  bool setXML(const std::wstring& text, bool utc);

  bool operator==(unsigned long unixTime) const;
  bool operator!=(unsigned long unixTime) const;
  bool operator<(unsigned long unixTime) const;
  bool operator<=(unsigned long unixTime) const;
  bool operator>(unsigned long unixTime) const;
  bool operator>=(unsigned long unixTime) const;
  // Flag false: against CDateTime(record, true), whose unix time is 0 for a refused record.
  bool operator==(const TIMESTAMP_STRUCT& record) const;
  bool operator!=(const TIMESTAMP_STRUCT& record) const;
  bool operator<(const TIMESTAMP_STRUCT& record) const;
  bool operator<=(const TIMESTAMP_STRUCT& record) const;
  bool operator>(const TIMESTAMP_STRUCT& record) const;
  bool operator>=(const TIMESTAMP_STRUCT& record) const;
  bool operator==(const CDateTime& other) const;
  bool operator!=(const CDateTime& other) const;
  bool operator<(const CDateTime& other) const;
  bool operator<=(const CDateTime& other) const;
  bool operator>(const CDateTime& other) const;
  bool operator>=(const CDateTime& other) const;

  // By unix time, whatever the flag: -1 when the argument is earlier than this value, 0 when
  // equal, 1 when later (the opposite sign from CDate::compare and CTime::compare).
  DT_CompareReturn compare(unsigned long unixTime) const;
  DT_CompareReturn compare(const TIMESTAMP_STRUCT& record) const;  // the record read as UTC
  DT_CompareReturn compare(const CDateTime& other) const;

  // Shifts; false, with the value unchanged, when the result would not be after the epoch
  // or would pass 2106-02-07 06:28:15 UTC. A month is 30.417 days.
  bool bySeconds(int seconds);
  bool byMinutes(int minutes);
  bool byHours(int hours);
  bool byDays(short days);
  bool byMonths(short months);

  // An empty value gives the text of 1970-01-01 00:00:00 (see each).
  // "2024-05-17T10:20:30Z"; "2024-05-17T10:20:30" with withoutZone true.
  std::string& formatXMLDateTime(std::string& out, bool withoutZone) const;
  std::wstring& formatXMLDateTime(std::wstring& out, bool withoutZone) const;
  // "{ts'2024-05-17 10:20:30'}"; "{ts+'2024-05-17 10:20:30+'}" with plus true.
  std::string& formatODBCDate(std::string& out, bool plus) const;
  std::wstring& formatODBCDate(std::wstring& out, bool plus) const;
  // The same in local time under the zone's rules; the empty value gives the UTC epoch.
  std::string& formatLocalODBCDate(std::string& out, bool plus) const;
  std::wstring& formatLocalODBCDate(std::wstring& out, bool plus) const;
  // "2024/05/17 10:20:30".
  std::string& formatYYYYMMDDHHMMSS(std::string& out) const;
  std::wstring& formatYYYYMMDDHHMMSS(std::wstring& out) const;
  std::string& formatLocalYYYYMMDDHHMMSS(std::string& out) const;
  std::wstring& formatLocalYYYYMMDDHHMMSS(std::wstring& out) const;
  // "05-17-2024 10:20:30"; the empty value gives "01/01/1970 00:00:00".
  std::string& formatMMDDYYYYHHMMSS(std::string& out) const;
  std::wstring& formatMMDDYYYYHHMMSS(std::wstring& out) const;
  // "05/17/2024 10:20:30" in local time.
  std::string& formatLocalMMDDYYYYHHMMSS(std::string& out) const;
  std::wstring& formatLocalMMDDYYYYHHMMSS(std::wstring& out) const;

 private:
  // set(record, utc), which with zoneForUTC false reads the zone only for a record in local
  // time: the XML reader's form, whose UTC texts need no zone.
  SRM_LOCAL const TIMESTAMP_STRUCT& setRecord(const TIMESTAMP_STRUCT& record, bool utc,
                                              bool zoneForUTC);
  // The record from the unix time (the empty record for 0); answers it.
  const TIMESTAMP_STRUCT& setTimeStamp();
  // The unix time becomes seconds when this value can hold it (true), else nothing changes.
  bool shiftBy(std::int64_t seconds);
  // The sign of this value against the other in the order the flag chooses.
  int order(const TIMESTAMP_STRUCT& record) const;
  int order(const CDateTime& other) const;
  template <typename Ch>
  std::basic_string<Ch>& format(std::basic_string<Ch>& out, int form) const;

  bool timeStampComparison_;
  std::uint32_t unixTime_;
  TIMESTAMP_STRUCT timeStamp_;
};

class SRM_API CDate {
 public:
  // Today's date (UTC).
  CDate();
  // Holds the record as given, unvalidated.
  CDate(const Date_t& date);
  CDate(const CDate& other);
  ~CDate();

  CDate& operator=(const CDate& other);
  CDate& operator=(const Date_t& date);              // set(date)
  CDate& operator=(const TIMESTAMP_STRUCT& record);  // set of its year, month and day

  const Date_t& date() const { return date_; }
  bool empty() const;
  void clear();

  // Today's date (UTC); answers the record.
  const Date_t& set();
  // Stores a valid date (true); otherwise the date is empty (false).
  bool set(const Date_t& date);
  bool set(unsigned short year, unsigned short month, unsigned short day);

  // Reads the date of XML text: year, "-", month, "-", day; whatever follows the day's digits
  // is ignored, and no zone conversion takes place. False when a "-" or the year or month is
  // missing (the date is then empty); true otherwise, with the date empty when invalid.
  bool setXML(const std::string& text);
  bool setXML(const std::wstring& text);

  bool operator==(const Date_t& date) const;
  bool operator!=(const Date_t& date) const;
  bool operator<(const Date_t& date) const;
  bool operator<=(const Date_t& date) const;
  bool operator>(const Date_t& date) const;
  bool operator>=(const Date_t& date) const;
  bool operator==(const CDate& other) const;
  bool operator!=(const CDate& other) const;
  bool operator<(const CDate& other) const;
  bool operator<=(const CDate& other) const;
  bool operator>(const CDate& other) const;
  bool operator>=(const CDate& other) const;

  // -1 when this date is the earlier, 0 when equal, 1 when later.
  DT_CompareReturn compare(const Date_t& date) const;
  DT_CompareReturn compare(const CDate& other) const;

  // The fields as stored, an empty date as zeros. "05-17-2024".
  std::string& formatMMDDYYYY(std::string& out) const;
  std::wstring& formatMMDDYYYY(std::wstring& out) const;
  // "{d'2024-05-17'}"; "{d+'2024-05-17+'}" with plus true.
  std::string& formatODBCDate(std::string& out, bool plus) const;
  std::wstring& formatODBCDate(std::wstring& out, bool plus) const;
  // "2024-05-17".
  std::string& formatXMLDate(std::string& out) const;
  std::wstring& formatXMLDate(std::wstring& out) const;

 private:
  int order(const Date_t& date) const;

  Date_t date_;
};

// A time of day, taken as UTC. Every set says whether the time given is already UTC (true:
// stored unchanged) or the host's local time of day (false: stored as its UTC equivalent
// under the zone's offset now, daylight time included). Conversions and shifts set the
// fraction to 0.
class SRM_API CTime {
 public:
  // The current time of day (UTC).
  CTime();
  CTime(const Time_t& time, bool utc);
  CTime(const CTime& other);
  ~CTime();

  CTime& operator=(const CTime& other);
  CTime& operator=(const Time_t& time);              // set(time, true)
  CTime& operator=(const TIMESTAMP_STRUCT& record);  // set of its time fields, true

  const Time_t& time() const { return time_; }
  bool empty() const;
  void clear();
  // hour * 3600 + minute * 60 + second.
  unsigned int seconds() const;

  // The current time of day (UTC, fraction 0); answers the record.
  const Time_t& set();
  // False, with the time empty, for an hour, minute or second out of range. False also when
  // utc is false and the zone cannot be read; the time then holds the fields unconverted.
  bool set(const Time_t& time, bool utc);
  bool set(unsigned short hour, unsigned short minute, unsigned short second, bool utc);
  // From seconds since midnight. Above 86400 answers false and changes nothing; 0 and 86400
  // give the empty time (midnight) without a conversion.
  bool set(unsigned int seconds, bool utc);

  bool operator==(const Time_t& time) const;
  bool operator!=(const Time_t& time) const;
  bool operator<(const Time_t& time) const;
  bool operator<=(const Time_t& time) const;
  bool operator>(const Time_t& time) const;
  bool operator>=(const Time_t& time) const;
  bool operator==(const CTime& other) const;
  bool operator!=(const CTime& other) const;
  bool operator<(const CTime& other) const;
  bool operator<=(const CTime& other) const;
  bool operator>(const CTime& other) const;
  bool operator>=(const CTime& other) const;

  // -1 when this time is the earlier, 0 when equal (fraction included), 1 when later.
  DT_CompareReturn compare(const Time_t& time) const;
  DT_CompareReturn compare(const CTime& other) const;

  // Around the clock, wrapping at midnight. More than a day either way answers false and
  // changes nothing; a whole day (or 0) answers true and changes nothing.
  bool bySeconds(int seconds);
  bool byMinutes(int minutes);
  bool byHours(int hours);

  // "10:20:30", as stored.
  std::string& formatHHMMSS(std::string& out) const;
  std::wstring& formatHHMMSS(std::wstring& out) const;
  // The local time of day under the zone's offset now (the stored time when the zone cannot
  // be read).
  std::string& formatLocalHHMMSS(std::string& out) const;
  std::wstring& formatLocalHHMMSS(std::wstring& out) const;
  // "{t'10:20:30'}"; "{t+'10:20:30+'}" with plus true.
  std::string& formatODBCTime(std::string& out, bool plus) const;
  std::wstring& formatODBCTime(std::wstring& out, bool plus) const;
  std::string& formatLocalODBCTime(std::string& out, bool plus) const;
  std::wstring& formatLocalODBCTime(std::wstring& out, bool plus) const;

 private:
  int order(const Time_t& time) const;
  // Stores a count of seconds since midnight, below 86400, with fraction 0.
  void setSeconds(unsigned int seconds);
  // Converts the stored local time of day to UTC; false when the zone cannot be read.
  bool toUtc();
  // The local time of day of the stored time.
  Time_t local() const;

  Time_t time_;
};
