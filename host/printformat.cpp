// printf's integer, character, string and pointer conversions, with their flags, widths,
// precisions and lengths, as the C standard gives them and vsnprintf writes them. A log line costs
// less than the C library's whole machinery for these (its stream set-up, its locale, its
// dispatch), which is most of a line's own work.
#include "host/internal/printformat.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "host/debuglog.h"

namespace srmhost {

[[gnu::noinline]] void TextBuffer::grow(std::size_t more) {
  const std::size_t wanted = size_ + more;
  std::size_t capacity = capacity_ * 2;
  if (capacity < wanted) capacity = wanted;
  if (heap_.data() == data_) {
    heap_.resize(capacity);
  } else {
    std::string larger(capacity, '\0');
    std::memcpy(larger.data(), data_, size_);
    heap_.swap(larger);
  }
  data_ = heap_.data();
  capacity_ = capacity;
}

namespace {

constexpr std::size_t kMostField = 65536;   // wider or more precise fields: the C library's
constexpr std::size_t kMostText = INT_MAX;  // vsnprintf fails beyond this length

enum class Length { kNone, kChar, kShort, kLong, kLongLong, kMax, kSize, kPointerDifference };

struct Field {
  bool left = false;       // '-'
  bool plus = false;       // '+'
  bool space = false;      // ' '
  bool alternate = false;  // '#'
  bool zeros = false;      // '0'
  std::size_t width = 0;
  long precision = -1;  // -1: none given
  Length length = Length::kNone;
};

// "00" to "99": two decimal digits a step.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of value so that they end at `end`; answers their start.
char* writeDecimal(char* end, std::uintmax_t value) {
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * value, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// The count of decimal digits of value.
std::size_t decimalDigits(std::uintmax_t value) {
  std::size_t count = 1;
  for (;;) {
    if (value < 10) return count;
    if (value < 100) return count + 1;
    if (value < 1000) return count + 2;
    if (value < 10000) return count + 3;
    value /= 10000;
    count += 4;
  }
}

// Writes the digits of value in base 10, 16 or 8 so that they end at `end`; answers their start.
char* writeDigits(char* end, std::uintmax_t value, char conversion) {
  char* at = end;
  if (conversion == 'x' || conversion == 'X') {
    const char* digits = conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    do {
      *--at = digits[value & 15];
      value >>= 4;
    } while (value != 0);
  } else if (conversion == 'o') {
    do {
      *--at = static_cast<char>('0' + (value & 7));
      value >>= 3;
    } while (value != 0);
  } else {
    at = writeDecimal(end, value);
  }
  return at;
}

// A plain %d or %u: a '-' when negative and the digits, written in place.
void appendDecimal(TextBuffer& out, std::uintmax_t magnitude, bool negative) {
  const std::size_t length = decimalDigits(magnitude) + (negative ? 1 : 0);
  out.reserve(length);
  char* at = out.end();
  if (negative) *at = '-';
  writeDecimal(at + length, magnitude);
  out.advance(length);
}

void fill(TextBuffer& out, char c, std::size_t count) {
  if (count == 0) return;
  out.reserve(count);
  std::memset(out.end(), c, count);
  out.advance(count);
}

// A text in its field: padded with spaces on the left, or on the right when left-justified.
void appendInField(TextBuffer& out, const Field& field, const char* text, std::size_t length) {
  const std::size_t pad = field.width > length ? field.width - length : 0;
  if (!field.left) fill(out, ' ', pad);
  out.append(text, length);
  if (field.left) fill(out, ' ', pad);
}

// An integer's sign or prefix, the zeros that its precision (or the '0' flag) asks for, and its
// digits, in its field.
void appendInteger(TextBuffer& out, const Field& field, char conversion, std::uintmax_t magnitude,
                   bool negative) {
  char digits[24];  // 22 octal digits at most
  char* end = digits + sizeof digits;
  // A precision of 0 writes no digit for 0.
  char* start =
      field.precision == 0 && magnitude == 0 ? end : writeDigits(end, magnitude, conversion);
  const std::size_t count = static_cast<std::size_t>(end - start);
  const std::size_t precision = field.precision < 0 ? 0 : static_cast<std::size_t>(field.precision);
  std::size_t zeros = precision > count ? precision - count : 0;
  char prefix[2];
  std::size_t prefixLength = 0;
  if (negative) {
    prefix[prefixLength++] = '-';
  } else if (field.plus) {
    prefix[prefixLength++] = '+';
  } else if (field.space) {
    prefix[prefixLength++] = ' ';
  }
  if (field.alternate) {
    if (conversion == 'o') {
      if (zeros == 0 && (count == 0 || *start != '0')) zeros = 1;  // the first digit is a 0
    } else if (magnitude != 0) {
      prefix[prefixLength++] = '0';
      prefix[prefixLength++] = conversion;
    }
  }
  const std::size_t length = prefixLength + zeros + count;
  std::size_t pad = field.width > length ? field.width - length : 0;
  // The '0' flag pads with zeros after the sign, unless a precision is given or '-' overrides.
  if (field.zeros && !field.left && field.precision < 0) {
    zeros += pad;
    pad = 0;
  }
  out.reserve(pad + prefixLength + zeros + count);
  if (!field.left) fill(out, ' ', pad);
  out.append(prefix, prefixLength);
  fill(out, '0', zeros);
  out.append(start, count);
  if (field.left) fill(out, ' ', pad);
}

// Each length takes its own type from the arguments, the type that the caller passed; some of
// them are one type on a 64-bit Linux, others elsewhere.
// NOLINTBEGIN(bugprone-branch-clone)
std::intmax_t signedArgument(Length length, va_list* args) {
  switch (length) {
    case Length::kChar:
      return static_cast<signed char>(va_arg(*args, int));
    case Length::kShort:
      return static_cast<short>(va_arg(*args, int));
    case Length::kLong:
      return va_arg(*args, long);
    case Length::kLongLong:
      return va_arg(*args, long long);
    case Length::kMax:
      return va_arg(*args, std::intmax_t);
    case Length::kSize:
      return va_arg(*args, std::make_signed_t<std::size_t>);
    case Length::kPointerDifference:
      return va_arg(*args, std::ptrdiff_t);
    case Length::kNone:
      break;
  }
  return va_arg(*args, int);
}

std::uintmax_t unsignedArgument(Length length, va_list* args) {
  switch (length) {
    case Length::kChar:
      return static_cast<unsigned char>(va_arg(*args, unsigned));
    case Length::kShort:
      return static_cast<unsigned short>(va_arg(*args, unsigned));
    case Length::kLong:
      return va_arg(*args, unsigned long);
    case Length::kLongLong:
      return va_arg(*args, unsigned long long);
    case Length::kMax:
      return va_arg(*args, std::uintmax_t);
    case Length::kSize:
      return va_arg(*args, std::size_t);
    case Length::kPointerDifference:
      return static_cast<std::make_unsigned_t<std::ptrdiff_t>>(va_arg(*args, std::ptrdiff_t));
    case Length::kNone:
      break;
  }
  return va_arg(*args, unsigned);
}
// NOLINTEND(bugprone-branch-clone)

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A width or precision written as digits; false when it passes kMostField.
bool readNumber(const char** at, std::size_t* number) {
  std::size_t value = 0;
  for (; isDigit(**at); ++*at) {
    value = value * 10 + static_cast<std::size_t>(**at - '0');
    if (value > kMostField) return false;
  }
  *number = value;
  return true;
}

// Reads the flags, width, precision and length of the conversion that starts at *at (after its
// '%'), leaving *at on the conversion character; false for what is left to the C library.
bool readField(const char** at, va_list* args, Field* field) {
  const char* p = *at;
  for (;; ++p) {
    if (*p == '-') {
      field->left = true;
    } else if (*p == '+') {
      field->plus = true;
    } else if (*p == ' ') {
      field->space = true;
    } else if (*p == '#') {
      field->alternate = true;
    } else if (*p == '0') {
      field->zeros = true;
    } else {
      break;
    }
  }
  if (*p == '*') {
    ++p;
    const int width = va_arg(*args, int);
    // A negative width is a '-' flag and its magnitude.
    const long magnitude = width < 0 ? -static_cast<long>(width) : width;
    if (magnitude > static_cast<long>(kMostField)) return false;
    field->left = field->left || width < 0;
    field->width = static_cast<std::size_t>(magnitude);
  } else if (!readNumber(&p, &field->width)) {
    return false;
  }
  if (*p == '$') return false;  // a positional argument
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      const int precision = va_arg(*args, int);
      if (precision > static_cast<int>(kMostField)) return false;
      field->precision = precision < 0 ? -1 : precision;  // a negative one counts as none
    } else {
      std::size_t precision = 0;
      if (!readNumber(&p, &precision)) return false;
      field->precision = static_cast<long>(precision);
    }
  }
  switch (*p) {
    case 'h':
      field->length = p[1] == 'h' ? (++p, Length::kChar) : Length::kShort;
      ++p;
      break;
    case 'l':
      field->length = p[1] == 'l' ? (++p, Length::kLongLong) : Length::kLong;
      ++p;
      break;
    case 'j':
      field->length = Length::kMax;
      ++p;
      break;
    case 'z':
      field->length = Length::kSize;
      ++p;
      break;
    case 't':
      field->length = Length::kPointerDifference;
      ++p;
      break;
    default:
      break;
  }
  *at = p;
  return true;
}

// One conversion, its field read; false for what is left to the C library.
bool appendConversion(TextBuffer& out, char conversion, const Field& field, va_list* args) {
  switch (conversion) {
    case 'd':
    case 'i': {
      if (field.alternate) return false;
      const std::intmax_t value = signedArgument(field.length, args);
      const bool negative = value < 0;
      const std::uintmax_t magnitude = negative
                                           ? std::uintmax_t{0} - static_cast<std::uintmax_t>(value)
                                           : static_cast<std::uintmax_t>(value);
      appendInteger(out, field, 'd', magnitude, negative);
      return true;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      if (field.plus || field.space || (field.alternate && conversion == 'u')) return false;
      appendInteger(out, field, conversion, unsignedArgument(field.length, args), false);
      return true;
    case 's': {
      if (field.length != Length::kNone || field.plus || field.space || field.alternate ||
          field.zeros) {
        return false;
      }
      const char* text = va_arg(*args, const char*);
      if (text == nullptr) return false;  // "(null)", or nothing, by the precision
      std::size_t length = 0;
      if (field.precision < 0) {
        length = std::strlen(text);
      } else {
        // No byte past the precision is read: the text need not end within it.
        const std::size_t most = static_cast<std::size_t>(field.precision);
        const void* nul = std::memchr(text, '\0', most);
        length =
            nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : most;
      }
      appendInField(out, field, text, length);
      return true;
    }
    case 'c': {
      if (field.length != Length::kNone || field.plus || field.space || field.alternate ||
          field.zeros || field.precision >= 0) {
        return false;
      }
      const char c = static_cast<char>(static_cast<unsigned char>(va_arg(*args, int)));
      appendInField(out, field, &c, 1);
      return true;
    }
    case 'p': {
      if (field.length != Length::kNone || field.plus || field.space || field.alternate ||
          field.zeros || field.width != 0 || field.precision >= 0) {
        return false;
      }
      const void* pointer = va_arg(*args, const void*);
      if (pointer == nullptr) return false;  // "(nil)"
      Field hexadecimal;
      hexadecimal.alternate = true;
      appendInteger(out, hexadecimal, 'x', reinterpret_cast<std::uintptr_t>(pointer), false);
      return true;
    }
    default:
      return false;
  }
}

bool render(TextBuffer& out, const char* format, va_list* args) {
  const std::size_t start = out.size();
  const char* p = format;
  for (;;) {
    const char* literal = p;
    p = strchrnul(p, '%');
    out.append(literal, static_cast<std::size_t>(p - literal));
    if (*p == '\0') break;
    ++p;
    // The plain conversions (no flag, width, precision or length) go the short way.
    if (*p == 'd' || *p == 'i') {
      const int value = va_arg(*args, int);
      const std::uintmax_t magnitude = value < 0
                                           ? std::uintmax_t{0} - static_cast<std::uintmax_t>(value)
                                           : static_cast<std::uintmax_t>(value);
      appendDecimal(out, magnitude, value < 0);
      ++p;
      continue;
    }
    if (*p == 's') {
      const char* text = va_arg(*args, const char*);
      if (text == nullptr) return false;
      out.append(text, std::strlen(text));
      ++p;
      if (out.size() - start > kMostText) return false;
      continue;
    }
    if (*p == 'u') {
      appendDecimal(out, va_arg(*args, unsigned), false);
      ++p;
      continue;
    }
    if (*p == '%') {
      out.append('%');
      ++p;
      continue;
    }
    Field field;
    if (!readField(&p, args, &field) || !appendConversion(out, *p, field, args)) return false;
    ++p;
    if (out.size() - start > kMostText) return false;
  }
  return out.size() - start <= kMostText;
}

}  // namespace

[[gnu::cold, gnu::noinline]] void appendByTheCLibrary(TextBuffer& out, const char* format,
                                                      va_list args) {
  va_list again;
  va_copy(again, args);
  out.reserve(1);
  const int length = std::vsnprintf(out.end(), out.room(), format, args);
  if (length < 0) {
    out.append(format, std::strlen(format));
    out.append(EvDebug::kArgumentsNotRendered, sizeof EvDebug::kArgumentsNotRendered - 1);
  } else {
    if (static_cast<std::size_t>(length) >= out.room()) {
      out.reserve(static_cast<std::size_t>(length) + 1);
      std::vsnprintf(out.end(), out.room(), format, again);
    }
    out.advance(static_cast<std::size_t>(length));
  }
  va_end(again);
}

bool appendPrintf(TextBuffer& out, const char* format, va_list args) {
  va_list own;
  va_copy(own, args);
  const bool rendered = render(out, format, &own);
  va_end(own);
  return rendered;
}

}  // namespace srmhost
