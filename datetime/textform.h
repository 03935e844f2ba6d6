// Text forms of the date and time values: decimal fields in an ASCII pattern, written as
// narrow or wide characters without printf.
#pragma once

#include <string>

namespace srm::datetime {

struct Fields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

namespace detail {

// Writes value with at least minDigits digits, zero-padded after any minus sign, as printf's
// "%0N.Nd" does; answers the position after it.
template <typename Ch>
Ch* putNumber(Ch* out, int value, int minDigits) {
  unsigned magnitude = static_cast<unsigned>(value);
  if (value < 0) {
    *out++ = static_cast<Ch>('-');
    magnitude = 0u - magnitude;
  }
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (int i = count; i < minDigits; ++i) *out++ = static_cast<Ch>('0');
  while (count > 0) *out++ = static_cast<Ch>(digits[--count]);
  return out;
}

}  // namespace detail

// Replaces out's content with pattern, %Y standing for the year in at least four digits and
// %m, %d, %H, %M and %S for month, day, hour, minute and second in at least two (as "%04.4d"
// and "%02.2d" print them); every other character is copied. pattern holds at most 48
// characters. Answers out.
template <typename Ch>
std::basic_string<Ch>& render(std::basic_string<Ch>& out, const char* pattern,
                              const Fields& fields) {
  // 48 pattern characters and six fields of at most 11 characters each.
  Ch buffer[48 + 6 * 11];
  Ch* end = buffer;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p != '%') {
      *end++ = static_cast<Ch>(*p);
      continue;
    }
    const char code = *++p;
    if (code == '\0') break;
    switch (code) {
      case 'Y':
        end = detail::putNumber(end, fields.year, 4);
        break;
      case 'm':
        end = detail::putNumber(end, fields.month, 2);
        break;
      case 'd':
        end = detail::putNumber(end, fields.day, 2);
        break;
      case 'H':
        end = detail::putNumber(end, fields.hour, 2);
        break;
      case 'M':
        end = detail::putNumber(end, fields.minute, 2);
        break;
      case 'S':
        end = detail::putNumber(end, fields.second, 2);
        break;
      default:
        *end++ = static_cast<Ch>(code);
        break;
    }
  }
  out.assign(buffer, static_cast<std::size_t>(end - buffer));
  return out;
}

// The ASCII text as wide characters.
// Replaced by CWideString once the text subsystem lands.
std::wstring widenAscii(const std::string& text);

}  // namespace srm::datetime
