// The decimal fields of XML date-time text, read from a position to the first non-digit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace srm::datetime {

// White space as the C library's isspace sees it in the "C" locale.
template <typename Ch>
constexpr bool isFieldSpace(Ch c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

template <typename Ch>
constexpr bool isFieldDigit(Ch c) {
  return c >= '0' && c <= '9';
}

// White space, an optional sign and the digits of a decimal number at pos, the magnitude
// saturated at 4294967295.
struct ScannedNumber {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

template <typename Ch>
ScannedNumber scanNumber(const std::basic_string<Ch>& text, std::size_t pos) {
  constexpr std::uint64_t kMaxMagnitude = 0xFFFFFFFFu;
  ScannedNumber result;
  const std::size_t size = text.size();
  while (pos < size && isFieldSpace(text[pos])) ++pos;
  if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
    result.negative = text[pos] == '-';
    ++pos;
  }
  for (; pos < size && isFieldDigit(text[pos]); ++pos) {
    const std::uint64_t next = result.magnitude * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    if (next > kMaxMagnitude) {
      // Saturated: no further digit changes the number.
      result.magnitude = kMaxMagnitude;
      break;
    }
    result.magnitude = next;
  }
  return result;
}

// The integer at pos by the C library's atoi rule: white space skipped, an optional sign, then
// digits up to the first non-digit; no digits read as 0. A number beyond int saturates at its
// limit (atoi leaves that case undefined).
inline int narrowFieldValue(const std::string& text, std::size_t pos) {
  const ScannedNumber s = scanNumber(text, pos);
  constexpr std::int64_t kMin = std::numeric_limits<int>::min();
  constexpr std::int64_t kMax = std::numeric_limits<int>::max();
  const std::int64_t value =
      s.negative ? -static_cast<std::int64_t>(s.magnitude) : static_cast<std::int64_t>(s.magnitude);
  return static_cast<int>(value < kMin ? kMin : (value > kMax ? kMax : value));
}

// The integer at pos as platformWATOI reads it: a 32-bit strtoul taken as signed.
int wideFieldValue(const std::wstring& text, std::size_t pos);

}  // namespace srm::datetime
