// Character classes shared by the readers and tests of narrow and wide text. Bytes are
// classified as unsigned values, so one above 127 is never a digit and never reaches the C
// library's classification as a negative number.
#pragma once

#include <cctype>
#include <cwctype>

namespace srm_detail {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

inline bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool isHexDigit(wchar_t c) {
  return isDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// White space under the current locale.
inline bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
inline bool isSpace(wchar_t c) { return std::iswspace(static_cast<std::wint_t>(c)) != 0; }

}  // namespace srm_detail
