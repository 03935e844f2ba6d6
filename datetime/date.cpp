// CDate: a calendar date, its checks, order and text forms.
#include "datetime/calendar.h"
#include "datetime/textform.h"
#include "srm/datetime.h"
#include "srm/text.h"

namespace {

srm::datetime::Fields fieldsOf(const Date_t& d) { return {d.year, d.month, d.day, 0, 0, 0}; }

}  // namespace

// A default-built date is today, not empty; clear makes it empty.
CDate::CDate() : date_{} { set(); }
// The record is copied as given; isValid is applied in set, not here.
CDate::CDate(const Date_t& date) : date_(date) {}
CDate::CDate(const CDate& other) = default;
CDate::~CDate() { clear(); }
CDate& CDate::operator=(const CDate& other) = default;

CDate& CDate::operator=(const Date_t& date) {
  set(date);
  return *this;
}

CDate& CDate::operator=(const TIMESTAMP_STRUCT& record) {
  set(srm::datetime::dateOf(record));
  return *this;
}

bool CDate::empty() const { return order(DTGetConst_EmptyDate()) == 0; }
void CDate::clear() { date_ = DTGetConst_EmptyDate(); }

// If the clock reading is refused, the CDateTime holds the empty record and the date comes out
// empty.
const Date_t& CDate::set() {
  date_ = srm::datetime::dateOf(CDateTime().timeStamp());
  return date_;
}

bool CDate::set(const Date_t& date) {
  clear();
  if (!srm::datetime::isValid(date)) return false;
  // The date is kept as given: February 29, 2100 passes isValid and is not moved to March 1, as
  // CDateTime moves it.
  date_ = date;
  return true;
}

bool CDate::set(unsigned short year, unsigned short month, unsigned short day) {
  // A year above 32767 turns negative in the record and is refused.
  return set(Date_t{static_cast<std::int16_t>(year), month, day});
}

// Year 0 puts the empty date before each valid one.
int CDate::order(const Date_t& date) const { return srm::datetime::order(date_, date); }

bool CDate::operator==(const Date_t& date) const { return order(date) == 0; }
bool CDate::operator!=(const Date_t& date) const { return order(date) != 0; }
bool CDate::operator<(const Date_t& date) const { return order(date) < 0; }
bool CDate::operator<=(const Date_t& date) const { return order(date) <= 0; }
bool CDate::operator>(const Date_t& date) const { return order(date) > 0; }
bool CDate::operator>=(const Date_t& date) const { return order(date) >= 0; }
bool CDate::operator==(const CDate& other) const { return order(other.date_) == 0; }
bool CDate::operator!=(const CDate& other) const { return order(other.date_) != 0; }
bool CDate::operator<(const CDate& other) const { return order(other.date_) < 0; }
bool CDate::operator<=(const CDate& other) const { return order(other.date_) <= 0; }
bool CDate::operator>(const CDate& other) const { return order(other.date_) > 0; }
bool CDate::operator>=(const CDate& other) const { return order(other.date_) >= 0; }

DT_CompareReturn CDate::compare(const Date_t& date) const {
  return static_cast<DT_CompareReturn>(order(date));
}

DT_CompareReturn CDate::compare(const CDate& other) const { return compare(other.date_); }

std::string& CDate::formatMMDDYYYY(std::string& out) const {
  return srm::datetime::render(out, "%m-%d-%Y", fieldsOf(date_));
}

std::wstring& CDate::formatMMDDYYYY(std::wstring& out) const {
  return srm::datetime::render(out, "%m-%d-%Y", fieldsOf(date_));
}

std::string& CDate::formatODBCDate(std::string& out, bool plus) const {
  return srm::datetime::render(out, plus ? "{d+'%Y-%m-%d+'}" : "{d'%Y-%m-%d'}", fieldsOf(date_));
}

std::wstring& CDate::formatODBCDate(std::wstring& out, bool plus) const {
  std::string narrow;
  // The narrow text is built first and then widened, so both widths share one pair of patterns.
  out = CWideString(formatODBCDate(narrow, plus)).wString();
  return out;
}

std::string& CDate::formatXMLDate(std::string& out) const {
  return srm::datetime::render(out, "%Y-%m-%d", fieldsOf(date_));
}

std::wstring& CDate::formatXMLDate(std::wstring& out) const {
  return srm::datetime::render(out, "%Y-%m-%d", fieldsOf(date_));
}
