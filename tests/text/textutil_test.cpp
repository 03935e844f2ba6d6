// Tests of the string copies, case conversion in place and escaping.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "srm/text.h"

namespace {

TEST(PlatformStringDuplicate, CopiesIntoMemoryTheCallerFrees) {
  const char text[] = "some text";
  char* copy = platformStringDuplicate(text);
  ASSERT_NE(copy, nullptr);
  // The copy must have storage of its own, since std::free on the local array would be undefined.
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, text);
  std::free(copy);
  // An empty text still gets a block, holding just the terminator, which the caller has to free.
  // Only null gives null.
  copy = platformStringDuplicate("");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "");
  std::free(copy);
  EXPECT_EQ(platformStringDuplicate(nullptr), nullptr);

  wchar_t* wide = platformWStringDuplicate(L"wide\x4E2D");
  ASSERT_NE(wide, nullptr);
  EXPECT_STREQ(wide, L"wide\x4E2D");
  std::free(wide);
  EXPECT_EQ(platformWStringDuplicate(nullptr), nullptr);
}

TEST(PlatformStringUpper, ConvertsInPlaceUnderTheCLocale) {
  // The conversion writes into its argument, so the text is a local array; a string literal must
  // not be modified.
  char text[] = "abc XYZ 09 \xC3\xA9!";
  EXPECT_EQ(platformStringUpper(text), text);
  EXPECT_STREQ(text, "ABC XYZ 09 \xC3\xA9!");
  // This runs on the upper-case result, so the letters that were upper case from the start come
  // back in lower case too.
  EXPECT_EQ(platformStringLower(text), text);
  EXPECT_STREQ(text, "abc xyz 09 \xC3\xA9!");

  char empty[] = "";
  EXPECT_EQ(platformStringUpper(empty), empty);
  EXPECT_EQ(platformStringLower(empty), empty);
  EXPECT_EQ(platformStringUpper(nullptr), nullptr);
  EXPECT_EQ(platformStringLower(nullptr), nullptr);

  wchar_t wide[] = L"abc \xE9\x3B1 XYZ";
  EXPECT_EQ(platformWStringUpper(wide), wide);
  EXPECT_STREQ(wide, L"ABC \xE9\x3B1 XYZ");
  EXPECT_EQ(platformWStringLower(wide), wide);
  EXPECT_STREQ(wide, L"abc \xE9\x3B1 xyz");
  EXPECT_EQ(platformWStringUpper(nullptr), nullptr);
  EXPECT_EQ(platformWStringLower(nullptr), nullptr);
}

TEST(PlatformStringUpper, FollowsTheCurrentLocale) {
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  // The space before the a matters: without it the a would be read as another digit of the \x436
  // escape.
  wchar_t wide[] = L"\xE9\x3B1\x436 a";
  platformWStringUpper(wide);
  EXPECT_STREQ(wide, L"\xC9\x391\x416 A");
  platformWStringLower(wide);
  EXPECT_STREQ(wide, L"\xE9\x3B1\x436 a");
  // Bytes of UTF-8 text are no characters of their own in a UTF-8 locale.
  char narrow[] = "\xC3\xA9z";
  // Conversion goes byte by byte, so 0xC3 and 0xA9 stay and only the z changes. Converting the
  // letter they encode takes the functions that go through wide text, such as strToUTFUpper.
  platformStringUpper(narrow);
  EXPECT_STREQ(narrow, "\xC3\xA9Z");
  // Later tests in the same process expect the C locale.
  std::setlocale(LC_ALL, "C");
}

TEST(EscapeDoubleQuote, DoublesBackslashesBeforeEscapingQuotes) {
  const struct {
    std::string text;
    // The order matters: with quotes escaped first, the added backslash would be doubled in turn,
    // and a lone quote would become two backslashes and a quote.
    std::string want;
  } kCases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\\\"", "\\\\\\\""},  // backslash, quote: two backslashes, a backslash, a quote
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir\\", "C:\\\\dir\\\\"},
      {"\\\\", "\\\\\\\\"},
      {"\"\"", "\\\"\\\""},
      {std::string("a\0\"", 3), std::string("a\0\\\"", 4)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    EXPECT_TRUE(escapeDoubleQuote(text));
    EXPECT_EQ(text, c.want);
  }
}

TEST(EscapeADSIspecialChars, EscapesEachSpecialCharacterOnce) {
  const struct {
    std::string text;
    // A special character becomes a backslash and the two hex digits of its ASCII code, so *
    // (0x2A) gives \2a. The backslashes written are not escaped again, and a NUL is passed
    // through.
    std::string want;
  } kCases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a*(b)", "a\\2a\\28b\\29"},
      {"\\", "\\5c"},
      {"\\5c", "\\5c5c"},
      {"a/b", "a\\2fb"},
      {"*)(/\\", "\\2a\\29\\28\\2f\\5c"},
      {std::string("x\0*", 3), std::string("x\0\\2a", 5)},
      {"caf\xC3\xA9 (1)", "caf\xC3\xA9 \\281\\29"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string narrow = c.text;
    escapeADSIspecialChars(narrow);
    EXPECT_EQ(narrow, c.want);
    // Bytes above 127 may widen to odd values where char is signed, but text and expectation are
    // widened alike, so they still compare equal.
    std::wstring wide(c.text.begin(), c.text.end());
    escapeADSIspecialChars(wide);
    EXPECT_EQ(wide, std::wstring(c.want.begin(), c.want.end()));
  }
  std::wstring wide = L"\x4E2D*";
  escapeADSIspecialChars(wide);
  EXPECT_EQ(wide, L"\x4E2D\\2a");
}

}  // namespace
