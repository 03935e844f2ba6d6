// Reading XML date-time text: the separators are found one after the other and each field is
// read as a decimal integer; the value's own set applies the validity rules.
#include <cstdint>
#include <string>

#include "datetime/fieldvalue.h"
#include "srm/datetime.h"

namespace {

template <typename Ch>
using FieldReader = int (*)(const std::basic_string<Ch>&, std::size_t);

// The text up to length (a final "Z" left out) with the reader of its character width.
template <typename Ch, FieldReader<Ch> Read>
class FieldText {
 public:
  static constexpr std::size_t npos = std::basic_string<Ch>::npos;

  FieldText(const std::basic_string<Ch>& text, std::size_t length) : text_(text), length_(length) {}

  // The first c at or after from, or npos.
  std::size_t find(char c, std::size_t from) const {
    if (from >= length_) return npos;
    const Ch* const start = text_.data();
    const Ch* const at =
        std::char_traits<Ch>::find(start + from, length_ - from, static_cast<Ch>(c));
    return at != nullptr ? static_cast<std::size_t>(at - start) : npos;
  }

  // The integer of the field that starts at begin. The reader stops at the first non-digit and
  // every separator is one, so what follows has no effect. (A year or month of white space
  // alone reads the next field's digits as negative through its "-"; no such reading leaves a
  // valid record, so the value is empty either way.)
  int value(std::size_t begin) const { return Read(text_, begin); }

 private:
  const std::basic_string<Ch>& text_;
  std::size_t length_;
};

// Narrows the fields to their record widths; a field that does not fit marks the whole text
// out of range instead of wrapping into another value.
class Narrowing {
 public:
  bool fits() const { return fits_; }

  std::int16_t year(int value) {
    if (value < INT16_MIN || value > INT16_MAX) fits_ = false;
    return fits_ ? static_cast<std::int16_t>(value) : std::int16_t{0};
  }

  std::uint16_t field(int value) {
    if (value < 0 || value > UINT16_MAX) fits_ = false;
    return fits_ ? static_cast<std::uint16_t>(value) : std::uint16_t{0};
  }

 private:
  bool fits_ = true;
};

// Year and month, up to the second "-"; false when a "-" is missing or the year or month is
// empty. *dayStart is the position after the second "-".
template <typename Text>
bool readYearMonth(const Text& text, Narrowing& narrowing, std::int16_t* year, std::uint16_t* month,
                   std::size_t* dayStart) {
  const std::size_t first = text.find('-', 0);
  if (first == Text::npos || first == 0) return false;
  const std::size_t second = text.find('-', first + 1);
  if (second == Text::npos || second == first + 1) return false;
  *year = narrowing.year(text.value(0));
  *month = narrowing.field(text.value(first + 1));
  *dayStart = second + 1;
  return true;
}

// The shape that formatXMLDateTime writes and the shorter ones, with the final "Z" left out:
// "YYYY-MM-DD", then "Thh:mm:ss", then a fraction of 1 to 9 digits after a ".". Reads the
// fields at their places, which is what the search for the separators finds in such a text,
// and answers false for any other text, which the search then reads. *hasTime: whether the
// text has a time.
template <typename Ch>
bool readCommonShape(const Ch* text, std::size_t length, TIMESTAMP_STRUCT* record, bool* hasTime) {
  // A digit's value, or 10 or above for any other character.
  const auto digit = [text](std::size_t i) {
    return static_cast<std::uint32_t>(text[i]) - static_cast<std::uint32_t>('0');
  };
  const auto two = [&](std::size_t i) { return digit(i) * 10 + digit(i + 1); };
  const auto digits = [&](std::size_t from, std::size_t to) {
    bool all = true;
    for (std::size_t i = from; i < to; ++i) all = all && digit(i) < 10;
    return all;
  };
  if (length < 10 || text[4] != static_cast<Ch>('-') || text[7] != static_cast<Ch>('-') ||
      !digits(0, 4) || !digits(5, 7) || !digits(8, 10)) {
    return false;
  }
  record->year = static_cast<std::int16_t>(two(0) * 100 + two(2));
  record->month = static_cast<std::uint16_t>(two(5));
  record->day = static_cast<std::uint16_t>(two(8));
  *hasTime = length > 10;
  if (!*hasTime) return true;
  if (length < 19 || text[10] != static_cast<Ch>('T') || text[13] != static_cast<Ch>(':') ||
      text[16] != static_cast<Ch>(':') || !digits(11, 13) || !digits(14, 16) || !digits(17, 19)) {
    return false;
  }
  record->hour = static_cast<std::uint16_t>(two(11));
  record->minute = static_cast<std::uint16_t>(two(14));
  record->second = static_cast<std::uint16_t>(two(17));
  if (length == 19) return true;
  if (length < 21 || length > 29 || text[19] != static_cast<Ch>('.') || !digits(20, length)) {
    return false;
  }
  std::uint32_t fraction = 0;
  for (std::size_t i = 20; i < length; ++i) fraction = fraction * 10 + digit(i);
  record->fraction = fraction;
  return true;
}

// set(record, utc) is the value's own setter of a record, which reads the zone only for local
// time.
template <typename Ch, FieldReader<Ch> Read, typename Set>
bool setDateTimeXML(CDateTime& value, const std::basic_string<Ch>& input, bool utc, Set&& set) {
  if (input.empty()) {
    value.set(0ul);
    return true;
  }
  value.clear();
  const bool zulu = input.back() == static_cast<Ch>('Z');
  TIMESTAMP_STRUCT record{};
  bool hasTime;
  if (readCommonShape(input.data(), input.size() - (zulu ? 1 : 0), &record, &hasTime)) {
    // A date alone is midnight UTC.
    set(record, !hasTime || utc || zulu);
    return true;
  }
  const FieldText<Ch, Read> text(input, input.size() - (zulu ? 1 : 0));
  constexpr std::size_t npos = FieldText<Ch, Read>::npos;

  Narrowing narrowing;
  std::size_t dayStart;
  if (!readYearMonth(text, narrowing, &record.year, &record.month, &dayStart)) return false;

  const std::size_t tee = text.find('T', dayStart);
  if (tee == npos || tee == dayStart) {
    // A date alone is midnight UTC.
    record.day = narrowing.field(text.value(dayStart));
    if (narrowing.fits()) set(record, true);
    return true;
  }
  record.day = narrowing.field(text.value(dayStart));

  const std::size_t colon1 = text.find(':', tee + 1);
  if (colon1 == npos || colon1 == tee + 1) return false;
  const std::size_t colon2 = text.find(':', colon1 + 1);
  if (colon2 == npos || colon2 == colon1 + 1) return false;
  record.hour = narrowing.field(text.value(tee + 1));
  record.minute = narrowing.field(text.value(colon1 + 1));

  const std::size_t dot = text.find('.', colon2 + 1);
  if (dot != npos && dot != colon2 + 1) {
    record.second = narrowing.field(text.value(colon2 + 1));
    // The fraction is dropped with the rest of the second, so its width does not matter.
    record.fraction = static_cast<std::uint32_t>(text.value(dot + 1));
  } else {
    record.second = narrowing.field(text.value(colon2 + 1));
  }
  if (narrowing.fits()) set(record, utc || zulu);
  return true;
}

template <typename Ch, FieldReader<Ch> Read>
bool setDateXML(CDate& date, const std::basic_string<Ch>& input) {
  if (input.empty()) {
    date.set(Date_t{0, 1, 1});  // year 0 is refused: the date is empty
    return true;
  }
  date.clear();
  const FieldText<Ch, Read> text(input, input.size());
  Date_t record{};
  Narrowing narrowing;
  std::size_t dayStart;
  if (!readYearMonth(text, narrowing, &record.year, &record.month, &dayStart)) return false;
  // The day's digits end at a "T" or anything else; no zone conversion takes place.
  record.day = narrowing.field(text.value(dayStart));
  if (narrowing.fits()) date.set(record);
  return true;
}

}  // namespace

bool CDateTime::setXML(const std::string& text, bool utc) {
  return setDateTimeXML<char, srm::datetime::narrowFieldValue>(
      *this, text, utc,
      [this](const TIMESTAMP_STRUCT& record, bool inUTC) { setRecord(record, inUTC, false); });
}

bool CDateTime::setXML(const std::wstring& text, bool utc) {
  return setDateTimeXML<wchar_t, srm::datetime::wideFieldValue>(
      *this, text, utc,
      [this](const TIMESTAMP_STRUCT& record, bool inUTC) { setRecord(record, inUTC, false); });
}

bool CDate::setXML(const std::string& text) {
  return setDateXML<char, srm::datetime::narrowFieldValue>(*this, text);
}

bool CDate::setXML(const std::wstring& text) {
  return setDateXML<wchar_t, srm::datetime::wideFieldValue>(*this, text);
}
