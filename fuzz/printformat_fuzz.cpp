// Random printf formats with matching random arguments, rendered as a log line's text is (the
// host's own formatter, the C library where it declines), must give the bytes that vsnprintf
// gives, or the format text and its note where vsnprintf fails. Each input appends several
// formats to one buffer that starts at the size of a line's stack part or smaller, after a head
// of any length, so that the text crosses the move to the heap at every place.
//
// The formats take the flags - + space # 0, widths and precisions as digits or *, the lengths
// hh h l ll j z t L, and the conversions d i u o x X c s p %, the floating ones, %m, %lc and %ls
// (never %n), each with an argument of the type that it reads; %s also reads texts that end
// exactly at their precision, without a NUL.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "host/debuglog.h"
#include "host/internal/printformat.h"

namespace {

constexpr std::size_t kLineOnStack = 1536;  // the stack part of a line in the log writer
constexpr std::size_t kMostArguments = 4;   // of one format
constexpr std::size_t kMostFormats = 8;     // of one input

enum class Kind { kInt, kLongLong, kPointer, kDouble, kLongDouble };

struct Argument {
  Kind kind = Kind::kInt;
  int i = 0;
  long long ll = 0;
  const void* p = nullptr;
  double d = 0;
  long double ld = 0;
};

// One format, its arguments, and the texts that they point to.
struct Format {
  std::string text;
  std::vector<Argument> arguments;
  std::vector<std::unique_ptr<char[]>> texts;
  std::vector<std::unique_ptr<wchar_t[]>> wideTexts;
  int error = 0;  // errno for %m
};

void require(bool condition, const char* what, const Format& format) {
  if (condition) return;
  std::fprintf(stderr, "%s: format \"%s\"\n", what, format.text.c_str());
  std::abort();
}

// Integers as formats meet them: the edges of each type first, then any.
int anInt(FuzzedDataProvider& data) {
  static constexpr int kEdges[] = {
      0,     1,       -1,      7,           8,           9,      10,     15,    16,
      255,   256,     -128,    127,         -129,        32767,  -32768, 65535, 65536,
      65537, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1, 123456, -123456};
  if (data.ConsumeBool()) return data.PickValueInArray(kEdges);
  return data.ConsumeIntegral<int>();
}

long long aLongLong(FuzzedDataProvider& data) {
  static constexpr long long kEdges[] = {
      0,       1,         -1,           LLONG_MAX,    LLONG_MIN,    INT_MAX,
      INT_MIN, 1LL << 32, -(1LL << 32), 0xFFFFFFFFLL, LLONG_MIN / 2};
  if (data.ConsumeBool()) return data.PickValueInArray(kEdges);
  return data.ConsumeIntegral<long long>();
}

// A width or precision given as digits: small mostly, or about the formatter's limit of 65,536,
// or beyond it.
unsigned aFieldSize(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return data.ConsumeIntegralInRange(65530u, 65540u);
    case 1:
      return data.ConsumeIntegralInRange(0u, 200000u);
    default:
      return data.ConsumeIntegralInRange(0u, 40u);
  }
}

// A width or precision given by *: the same, or negative.
int aStarValue(FuzzedDataProvider& data) {
  const int magnitude = static_cast<int>(aFieldSize(data));
  switch (data.ConsumeIntegralInRange(0, 5)) {
    case 0:
      return -magnitude;
    case 1:
      return data.PickValueInArray({-1, 0, -65536, -65537});
    default:
      return magnitude;
  }
}

void addArgument(Format& format, Argument argument) { format.arguments.push_back(argument); }

void addInt(Format& format, int value) {
  Argument argument;
  argument.kind = Kind::kInt;
  argument.i = value;
  addArgument(format, argument);
}

// A text of any bytes but NUL, or, where a precision is given, sometimes exactly that many bytes
// of any value with no NUL after them, which neither formatter may read past; or null.
const char* aText(FuzzedDataProvider& data, Format& format, long precision) {
  if (data.ConsumeIntegralInRange(0, 15) == 0) return nullptr;
  // (Not at a precision of 0: AddressSanitizer's check of vsnprintf's reads reads such a text
  // to its NUL.)
  if (precision > 0 && data.ConsumeBool()) {
    const std::size_t size = static_cast<std::size_t>(precision);
    const std::string bytes = data.ConsumeBytesAsString(size);
    format.texts.emplace_back(new char[size]);
    char* text = format.texts.back().get();
    std::memset(text, 'u', size);
    std::memcpy(text, bytes.data(), bytes.size());
    return text;
  }
  std::string bytes = data.ConsumeRandomLengthString(data.ConsumeBool() ? 64 : 4000);
  for (char& c : bytes) {
    if (c == '\0') c = '0';
  }
  format.texts.emplace_back(new char[bytes.size() + 1]);
  std::memcpy(format.texts.back().get(), bytes.c_str(), bytes.size() + 1);
  return format.texts.back().get();
}

// A wide text: wide characters of any value but 0, mostly ASCII.
const wchar_t* aWideText(FuzzedDataProvider& data, Format& format) {
  const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(0, 20);
  format.wideTexts.emplace_back(new wchar_t[length + 1]);
  wchar_t* text = format.wideTexts.back().get();
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = data.ConsumeBool() ? data.ConsumeIntegralInRange<wchar_t>(1, 127)
                                      : data.ConsumeIntegralInRange<wchar_t>(1, 0x10FFFF);
    text[i] = c;
  }
  text[length] = L'\0';
  return text;
}

// Literal text: any bytes but '%' and NUL.
void appendLiteral(FuzzedDataProvider& data, Format& format) {
  std::string bytes = data.ConsumeRandomLengthString(24);
  for (char& c : bytes) {
    if (c == '%' || c == '\0') c = '.';
  }
  format.text += bytes;
}

// One conversion with its arguments; false when they would pass kMostArguments.
bool appendConversion(FuzzedDataProvider& data, Format& format) {
  static constexpr char kConversions[] = "diuoxXcsp%feEgGaAFm";
  const char conversion =
      kConversions[data.ConsumeIntegralInRange<std::size_t>(0, sizeof kConversions - 2)];
  std::string directive = "%";
  const int flags = data.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < flags; ++i) directive += data.PickValueInArray({'-', '+', ' ', '#', '0'});
  const bool takesStars = conversion != '%' && conversion != 'm';
  std::vector<int> stars;
  switch (data.ConsumeIntegralInRange(0, 3)) {
    case 0:
      directive += std::to_string(aFieldSize(data));
      break;
    case 1:
      if (takesStars) {
        directive += '*';
        stars.push_back(aStarValue(data));
      }
      break;
    default:
      break;
  }
  long precision = -1;  // the one the conversion sees
  switch (data.ConsumeIntegralInRange(0, 4)) {
    case 0:
      directive += '.';
      precision = 0;
      break;
    case 1: {
      const unsigned digits = aFieldSize(data);
      directive += '.' + std::to_string(digits);
      precision = static_cast<long>(digits);
      break;
    }
    case 2:
      if (takesStars) {
        const int value = aStarValue(data);
        directive += ".*";
        stars.push_back(value);
        precision = value < 0 ? -1 : value;
      }
      break;
    default:
      break;
  }
  const std::size_t valueArguments = conversion == '%' || conversion == 'm' ? 0 : 1;
  if (format.arguments.size() + stars.size() + valueArguments > kMostArguments) return false;
  for (const int star : stars) addInt(format, star);
  Argument value;
  switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
      static constexpr const char* kLengths[] = {"", "", "", "hh", "h", "l", "ll", "j", "z", "t"};
      const std::string length = data.PickValueInArray(kLengths);
      directive += length;
      if (length.empty() || length[0] == 'h') {
        value.kind = Kind::kInt;
        value.i = anInt(data);
      } else {
        // long, long long, intmax_t, size_t and ptrdiff_t are all 64-bit here.
        value.kind = Kind::kLongLong;
        value.ll = aLongLong(data);
      }
      break;
    }
    case 'c':
      value.kind = Kind::kInt;
      if (data.ConsumeIntegralInRange(0, 7) == 0) {
        directive += 'l';  // a wint_t
        value.i = data.ConsumeBool() ? data.ConsumeIntegralInRange(0, 127) : anInt(data);
      } else {
        value.i = anInt(data);
      }
      break;
    case 's':
      value.kind = Kind::kPointer;
      if (data.ConsumeIntegralInRange(0, 7) == 0) {
        directive += 'l';
        value.p = aWideText(data, format);
      } else {
        value.p = aText(data, format, precision);
      }
      break;
    case 'p': {
      value.kind = Kind::kPointer;
      static constexpr std::uintptr_t kEdges[] = {0, 1, 0xdeadbeef, UINTPTR_MAX};
      const std::uintptr_t bits = data.ConsumeBool() ? data.PickValueInArray(kEdges)
                                                     : data.ConsumeIntegral<std::uintptr_t>();
      value.p = reinterpret_cast<const void*>(bits);
      break;
    }
    case '%':
      break;
    case 'm':
      format.error = data.ConsumeIntegralInRange(0, 140);
      break;
    default: {  // floating point
      const auto bits = data.ConsumeIntegral<std::uint64_t>();
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      if (data.ConsumeBool()) {
        value.kind = Kind::kLongDouble;
        directive += 'L';
        value.ld = static_cast<long double>(d) * (data.ConsumeBool() ? 1e300L : 1.0L);
      } else {
        value.kind = Kind::kDouble;
        value.d = d;
      }
      break;
    }
  }
  directive += conversion;
  if (valueArguments > 0) addArgument(format, value);
  format.text += directive;
  return true;
}

Format aFormat(FuzzedDataProvider& data) {
  Format format;
  const int pieces = data.ConsumeIntegralInRange(1, 6);
  for (int i = 0; i < pieces && data.remaining_bytes() > 0; ++i) {
    if (data.ConsumeBool()) {
      appendLiteral(data, format);
    } else if (!appendConversion(data, format)) {
      break;
    }
  }
  return format;
}

// The text of format as vsnprintf writes it; for arguments that it cannot render, the format
// and the note that the writer puts in their place.
__attribute__((format(printf, 1, 0))) std::string byTheCLibrary(const char* format, va_list args,
                                                                int error) {
  va_list again;
  va_copy(again, args);
  errno = error;
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (length < 0) {
    text = std::string(format) + EvDebug::kArgumentsNotRendered;
  } else {
    text.assign(static_cast<std::size_t>(length) + 1, '\0');
    errno = error;
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

// Appends format with its arguments to line as the writer does, and requires what vsnprintf
// writes; also requires that the formatter alone, where it takes the format, writes the same.
__attribute__((format(printf, 3, 4))) void check(srmhost::TextBuffer& line, const Format& format,
                                                 const char* text, ...) {
  va_list args;
  va_start(args, text);
  va_list forTheLine;
  va_copy(forTheLine, args);
  va_list forTheFormatter;
  va_copy(forTheFormatter, args);
  const std::string expected = byTheCLibrary(text, args, format.error);
  va_end(args);

  const std::size_t start = line.size();
  errno = format.error;
  srmhost::appendFormatted(line, text, forTheLine);
  va_end(forTheLine);
  require(line.size() - start == expected.size() &&
              std::memcmp(line.data() + start, expected.data(), expected.size()) == 0,
          "the line's text differs from vsnprintf's", format);
  // The head before the text is left as it was.
  for (std::size_t i = 0; i < start; ++i) {
    require(line.data()[i] == 'h', "the head was overwritten", format);
  }

  char storage[64];
  srmhost::TextBuffer alone(storage, sizeof storage);
  errno = format.error;
  if (srmhost::appendPrintf(alone, text, forTheFormatter)) {
    require(alone.size() == expected.size() &&
                std::memcmp(alone.data(), expected.data(), expected.size()) == 0,
            "the formatter's text differs from vsnprintf's", format);
  }
  va_end(forTheFormatter);
}

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat-security"
// Calls check with the arguments of format, each as the type that its conversion reads.
template <typename... Values>
void checkWith(srmhost::TextBuffer& line, const Format& format, std::size_t next,
               Values... values) {
  if (next == format.arguments.size()) {
    check(line, format, format.text.c_str(), values...);
    return;
  }
  if constexpr (sizeof...(Values) < kMostArguments) {
    const Argument& argument = format.arguments[next];
    switch (argument.kind) {
      case Kind::kInt:
        return checkWith(line, format, next + 1, values..., argument.i);
      case Kind::kLongLong:
        return checkWith(line, format, next + 1, values..., argument.ll);
      case Kind::kPointer:
        return checkWith(line, format, next + 1, values..., argument.p);
      case Kind::kDouble:
        return checkWith(line, format, next + 1, values..., argument.d);
      case Kind::kLongDouble:
        return checkWith(line, format, next + 1, values..., argument.ld);
    }
  }
}
#pragma clang diagnostic pop

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const std::size_t capacity =
      data.ConsumeBool() ? kLineOnStack : data.ConsumeIntegralInRange<std::size_t>(1, kLineOnStack);
  const std::size_t head = data.ConsumeIntegralInRange<std::size_t>(0, capacity + 8);
  std::vector<char> storage(capacity);
  srmhost::TextBuffer line(storage.data(), storage.size());
  line.append(std::string(head, 'h').data(), head);
  for (std::size_t i = 0; i < kMostFormats && data.remaining_bytes() > 0; ++i) {
    const Format format = aFormat(data);
    const std::size_t start = line.size();
    checkWith(line, format, 0);
    // The next format goes after a part of this one's text, as another line's head would.
    std::memset(line.data() + start, 'h', line.size() - start);
  }
  return 0;
}
