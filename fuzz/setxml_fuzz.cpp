// Any text given to the XML readers, narrow and wide: no crash, no read past the text, and
// what they answer holds together. A white space put before the text keeps the readers from
// reading the fields at their usual places, so it must change nothing but that.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "srm/datetime.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The results of both readers for one text.
struct Reading {
  bool dateTimeResult[2];
  unsigned long unixTime[2];
  bool dateResult;
  Date_t date;
};

template <typename Text>
Reading read(const Text& text) {
  Reading reading{};
  for (int utc = 0; utc < 2; ++utc) {
    CDateTime value(1ul);
    reading.dateTimeResult[utc] = value.setXML(text, utc == 1);
    reading.unixTime[utc] = value.unixTime();
    if (!reading.dateTimeResult[utc]) require(value.empty());
    if (value.empty()) {
      require(value.timeStamp().year == 0 && value.timeStamp().month == 0);
      continue;
    }
    // A value read is written back and read again to the same instant.
    std::string written;
    value.formatXMLDateTime(written, false);
    CDateTime again(1ul);
    require(again.setXML(written, true));
    require(again.unixTime() == value.unixTime());
    require(value.timeStamp().fraction == 0);
  }
  CDate date(Date_t{1999, 1, 1});
  reading.dateResult = date.setXML(text);
  reading.date = date.date();
  if (!reading.dateResult) require(date.empty());
  if (!date.empty()) require(CDate().set(date.date()));
  return reading;
}

// Whether a run of digits is long enough for the narrow and wide readers to part (they agree
// on every number below 2^31).
bool hasLongNumber(const std::string& text) {
  std::size_t run = 0;
  for (const char c : text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run >= 10) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string narrow(reinterpret_cast<const char*>(data), size);
  const Reading fromNarrow = read(narrow);

  // Every byte as one wide character; the same rules apply.
  const std::wstring bytes(data, data + size);
  const Reading fromBytes = read(bytes);
  if (!hasLongNumber(narrow)) {
    for (int utc = 0; utc < 2; ++utc) {
      require(fromNarrow.dateTimeResult[utc] == fromBytes.dateTimeResult[utc]);
      require(fromNarrow.unixTime[utc] == fromBytes.unixTime[utc]);
    }
    require(fromNarrow.dateResult == fromBytes.dateResult);
    require(fromNarrow.date.year == fromBytes.date.year &&
            fromNarrow.date.month == fromBytes.date.month &&
            fromNarrow.date.day == fromBytes.date.day);
  }

  // The year's digits read after a white space, by the search for the separators alone.
  if (!narrow.empty() && narrow[0] != '-') {
    const Reading searched = read(" " + narrow);
    for (int utc = 0; utc < 2; ++utc) {
      require(searched.dateTimeResult[utc] == fromNarrow.dateTimeResult[utc]);
      require(searched.unixTime[utc] == fromNarrow.unixTime[utc]);
    }
  }

  // Pairs of bytes as UTF-16 code units.
  std::wstring units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
  }
  read(units);
  return 0;
}
