// Text forms of the date and time values: decimal fields in an ASCII pattern, written as
// narrow or wide characters without printf.
#pragma once

#include <string>

namespace srm_detail {

// Writes value with at least minDigits digits, zero-padded after any minus sign, as printf's
// "%0N.Nd" does; answers the position after it.
template <typename Ch>
inline Ch* putNumber(Ch* out, int value, int minDigits) {
  // The common case: a field that fits its width exactly.
  if (minDigits == 2 && value >= 0 && value < 100) {
    out[0] = static_cast<Ch>('0' + value / 10);
    out[1] = static_cast<Ch>('0' + value % 10);
    return out + 2;
  }
  if (minDigits == 4 && value >= 1000 && value < 10000) {
    out[0] = static_cast<Ch>('0' + value / 1000);
    out[1] = static_cast<Ch>('0' + value / 100 % 10);
    out[2] = static_cast<Ch>('0' + value / 10 % 10);
    out[3] = static_cast<Ch>('0' + value % 10);
    return out + 4;
  }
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

// The place of a field's letter in Fields, or -1.
constexpr int fieldIndex(char code) {
  switch (code) {
    case 'Y':
      return 0;
    case 'm':
      return 1;
    case 'd':
      return 2;
    case 'H':
      return 3;
    case 'M':
      return 4;
    case 'S':
      return 5;
    default:
      return -1;
  }
}

}  // namespace srm_detail

namespace srm::datetime {

struct Fields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Replaces out's content with pattern, %Y standing for the year in at least four digits and
// %m, %d, %H, %M and %S for month, day, hour, minute and second in at least two (as "%04.4d"
// and "%02.2d" print them); every other character is copied. pattern holds at most 48
// characters. Answers out.
template <typename Ch>
std::basic_string<Ch>& render(std::basic_string<Ch>& out, const char* pattern,
                              const Fields& fields) {
  const int values[] = {fields.year, fields.month,  fields.day,
                        fields.hour, fields.minute, fields.second};
  // 48 pattern characters and six fields of at most 11 characters each.
  Ch buffer[48 + 6 * 11];
  Ch* end = buffer;
  for (const char* p = pattern; *p != '\0'; ++p) {
    const int field = p[0] == '%' ? srm_detail::fieldIndex(p[1]) : -1;
    if (field < 0) {
      *end++ = static_cast<Ch>(*p);
      continue;
    }
    end = srm_detail::putNumber(end, values[field], field == 0 ? 4 : 2);
    ++p;
  }
  out.assign(buffer, static_cast<std::size_t>(end - buffer));
  return out;
}

}  // namespace srm::datetime
