// Tests of the number readers and of the checks of what a string holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "srm/text.h"

namespace {

// The same text in wide characters, byte by byte (tables here are ASCII or bytes above 127,
// which then stand for the code points U+0080 to U+00FF).
std::wstring widen(const std::string& text) {
  std::wstring wide;
  // The cast to unsigned char has to come first. Where char is signed, the byte 0xB2 is -78, and
  // widening that directly would not give U+00B2.
  for (const char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

TEST(PlatformATOI, ReadsLikeA32BitStrtoul) {
  const struct {
    // The texts are std::string and not char pointers so that a row can carry a NUL inside, with
    // its length given.
    std::string text;
    // The result is the unsigned 32-bit value read as signed: 3000000000 gives 3000000000 -
    // 4294967296 = -1294967296. The L readers must give the same, even where long has 64 bits.
    int want;
  } kCases[] = {
      {"", 0},
      {"   ", 0},
      {"abc", 0},
      {"42abc", 42},
      {"007", 7},
      {" \t\n\v\f\r12", 12},
      {"+7", 7},
      {"-5", -5},
      {"-0", 0},
      {"1 2", 1},
      {"- 5", 0},
      {"+-5", 0},
      {"0x10", 0},
      {"2147483647", 2147483647},
      {"2147483648", -2147483647 - 1},  // into the sign bit
      {"3000000000", -1294967296},      // wraps into the sign bit
      {"4294967295", -1},
      {"4294967296", -1},            // saturates at 2^32-1
      {"18446744073709551616", -1},  // beyond 64 bits too
      {"99999999999999999999999999", -1},
      {"-2147483648", -2147483647 - 1},
      {"-4294967295", 1},   // negated in 32 bits
      {"-4294967296", -1},  // saturates, the sign ignored
      {"00000000000000000000004294967295", -1},
      {std::string("12\00034", 5), 12},  // a NUL ends the text
      {"\xB2", 0},                       // a byte above 127 is no digit
      {"\2405", 0},                      // nor white space
  };
  for (const auto& c : kCases) {
    // All rows share the lines below, so the trace is what names the failing row.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platformATOI(c.text), c.want);
    EXPECT_EQ(platformATOL(c.text), c.want);
    // Widened, the last two rows begin with U+00B2, a superscript two, and U+00A0, a no-break
    // space. Neither may count as a digit or as white space.
    EXPECT_EQ(platformWATOI(widen(c.text)), c.want);
    EXPECT_EQ(platformWATOL(widen(c.text)), c.want);
  }
}

TEST(PlatformWATOI, TakesOnlyASCIIDigits) {
  EXPECT_EQ(platformWATOI(L"\x0663"), 0);  // an Arabic-Indic digit three
  EXPECT_EQ(platformWATOI(L"\xFF11"), 0);  // a full-width digit one
  // A unit with all bits set is neither white space nor a digit, so reading ends before the 5.
  EXPECT_EQ(platformWATOI(std::wstring(1, wchar_t(-1)) + L"5"), 0);
  // A character that is no ASCII digit ends the number but keeps what was read before it.
  EXPECT_EQ(platformWATOI(L"12\xFF11"), 12);
}

TEST(PlatformATOLL, Reads64BitIntegers) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::string text;
    // Out of range values stop at the signed limits instead of wrapping: one more than max gives
    // max. 4294967296 is read in full here, where the 32-bit readers give -1.
    std::int64_t want;
  } kCases[] = {
      {"", 0},
      {"abc", 0},
      {"9000000000", 9000000000},
      {"  -9000000000x", -9000000000},
      {"+42", 42},
      {"4294967296", 4294967296},
      {"9223372036854775807", max},
      {"9223372036854775808", max},  // saturates
      {"-9223372036854775808", min},
      {"-99999999999999999999", min},
      {std::string("7\0008", 3), 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platformATOLL(c.text), c.want);
    EXPECT_EQ(platformWATOLL(widen(c.text)), c.want);
  }
}

TEST(PlatformATOF, ReadsLikeStrtod) {
  const struct {
    std::string text;
    // Reading stops at the first character that does not fit, so "  -2.5e3x" gives -2500. The last
    // row is 3, a NUL, a point and 5, and ends at the NUL.
    double want;
  } kCases[] = {
      {"", 0.0},     {"abc", 0.0}, {"1.5", 1.5},   {"  -2.5e3x", -2500.0},
      {".25", 0.25}, {"7", 7.0},   {"1e-2", 0.01}, {std::string("3\000.5", 4), 3.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // The comparison allows a few units in the last place, so 0.01 need not match bit for bit.
    EXPECT_DOUBLE_EQ(platformATOF(c.text), c.want);
    EXPECT_DOUBLE_EQ(platformWATOF(widen(c.text)), c.want);
  }
  // The largest double is about 1.8e308, so this overflows to infinity instead of stopping at the
  // largest finite value.
  EXPECT_TRUE(std::isinf(platformATOF("1e999")));
  EXPECT_TRUE(std::isinf(platformWATOF(L"1e999")));
}

TEST(PlatformStringIsNumeric, TakesASignAndDigitsOnly) {
  const struct {
    std::string text;
    // The whole text has to match, with at least one digit after the optional sign. "12 "
    // therefore fails here although platformATOI would read 12 from such a text. A NUL does not
    // end the text either: it is one more character that is no digit.
    bool want;
  } kCases[] = {
      {"", false},    {"+", false},    {"-", false},
      {"0", true},    {"+12", true},   {"-0", true},
      {"123", true},  {"1.5", false},  {"12 ", false},
      {" 12", false}, {"++1", false},  {"1-", false},
      {"a1", false},  {"\xB2", false}, {std::string("1\0002", 3), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platformStringIsNumeric(c.text), c.want);
    EXPECT_EQ(platformWStringIsNumeric(widen(c.text)), c.want);
  }
  EXPECT_FALSE(platformWStringIsNumeric(L"\x0663"));
}

TEST(PlatformStringIsHexadecimal, TakesDigitsAfterAnOptionalPrefix) {
  const struct {
    std::string text;
    // The prefix counts once, at the very start, and needs a digit behind it: "0" passes as a
    // digit, "0x" fails, and "00x1" fails at its x. No sign is accepted.
    bool want;
  } kCases[] = {
      {"", false},        {"0", true},     {"0x", false},   {"0X", false},  {"0x1F", true},
      {"0XaB", true},     {"1f", true},    {"00", true},    {"x1F", false}, {"00x1", false},
      {"-1", false},      {"+1", false},   {"0xg", false},  {"g", false},   {"0x0x1", false},
      {"deadBEEF", true}, {"0x 1", false}, {"\xC1", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platformStringIsHexadecimal(c.text), c.want);
    EXPECT_EQ(platformWStringIsHexadecimal(widen(c.text)), c.want);
  }
  EXPECT_FALSE(platformWStringIsHexadecimal(L"\xFF21"));  // a full-width A
}

TEST(PlatformStringIsAlphaNumeric, TakesPrintableCharacters) {
  const struct {
    std::string text;
    // Spaces and punctuation pass as well as letters and digits. One character outside the
    // printable ASCII range, such as a tab, 0x7F or an embedded NUL, makes the answer false, and
    // so does an empty text.
    bool want;
  } kCases[] = {
      {"", false},
      {"abc123", true},
      {"Hello, world! (x+y)/2 ~ {}", true},
      {" ", true},
      {"a\tb", false},
      {"line\n", false},
      {"\x7F", false},
      {"caf\xC3\xA9", false},  // bytes above 127 are no characters of the C locale
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platformStringIsAlphaNumeric(c.text), c.want);
  }
}

}  // namespace
