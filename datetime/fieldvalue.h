// The decimal fields of XML date-time text, read from a position to the first non-digit.
#pragma once

#include <cstddef>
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

// The integer at pos by the C library's atoi rule: white space skipped, an optional sign, then
// digits up to the first non-digit; no digits read as 0. A number beyond int saturates at its
// limit (atoi leaves that case undefined).
int narrowFieldValue(const std::string& text, std::size_t pos);

// The integer at pos as a 32-bit strtoul reads it, taken as signed: white space skipped, an
// optional sign, digits; a magnitude above 4294967295 saturates there, and "-" negates in
// unsigned 32-bit arithmetic.
// Replaced by platformWATOI once the text subsystem lands.
int wideFieldValue(const std::wstring& text, std::size_t pos);

}  // namespace srm::datetime
