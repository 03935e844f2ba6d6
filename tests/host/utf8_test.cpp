#include "host/utf8.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "os/os.h"

namespace {

// One character in both encodings, or a whole text made of such.
struct Encoded {
  std::string utf8;
  std::wstring utf16;
};

const Encoded kCharacters[] = {
    {"A", L"A"},
    {"\x7F", L"\x7F"},
    {"\xC2\x80", L"\x80"},
    {"\xC3\xA9", L"\xE9"},
    {"\xDF\xBF", L"\x7FF"},
    {"\xE0\xA0\x80", L"\x800"},
    {"\xE2\x82\xAC", L"\x20AC"},
    {"\xE4\xB8\xAD", L"\x4E2D"},
    {"\xED\x9F\xBF", L"\xD7FF"},
    {"\xEE\x80\x80", L"\xE000"},
    {"\xEF\xBF\xBF", L"\xFFFF"},
    {"\xF0\x90\x80\x80", std::wstring{wchar_t(0xD800), wchar_t(0xDC00)}},
    {"\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
    {"\xF4\x8F\xBF\xBF", std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}},
};

std::string narrowOf(const std::wstring& wide) {
  std::string out;
  EXPECT_NE(WideChar2UTF8String(wide.c_str(), out), 0);
  return out;
}

std::wstring wideOf(const std::string& narrow) {
  std::wstring out;
  EXPECT_NE(UTF8String2WideChar(out, narrow), 0);
  return out;
}

// A text of every kind of character, again and again, with the ASCII runs of varying length
// that take the fast path at different offsets.
Encoded mixedText(std::size_t characters) {
  Encoded text;
  for (std::size_t i = 0; i < characters; ++i) {
    const Encoded& c = kCharacters[i % (sizeof kCharacters / sizeof kCharacters[0])];
    text.utf8 += c.utf8;
    text.utf16 += c.utf16;
    const std::string run(i % 37, 'a' + static_cast<char>(i % 26));
    text.utf8 += run;
    text.utf16 += std::wstring(run.begin(), run.end());
  }
  return text;
}

TEST(UTF8Converters, RoundTripEveryKindOfCharacter) {
  for (const Encoded& c : kCharacters) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(wideOf(c.utf8), c.utf16);
    EXPECT_EQ(narrowOf(c.utf16), c.utf8);
  }
}

TEST(UTF8Converters, RoundTripLongTextsAcrossBlockAndStepBoundaries) {
  const Encoded text = mixedText(3000);
  EXPECT_EQ(wideOf(text.utf8), text.utf16);
  EXPECT_EQ(narrowOf(text.utf16), text.utf8);
  const std::size_t size = text.utf8.size();
  EXPECT_EQ(srmos::wideCharToUTF8(text.utf16.data(), text.utf16.size(), nullptr, 0), size);
  std::vector<char> buffer(size);
  EXPECT_EQ(srmos::wideCharToUTF8(text.utf16.data(), text.utf16.size(), buffer.data(), size - 1),
            0u);
  EXPECT_EQ(srmos::wideCharToUTF8(text.utf16.data(), text.utf16.size(), buffer.data(), size), size);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), text.utf8);
  // A multi-byte character or a surrogate pair at every offset around the converters' steps
  // and blocks.
  for (std::size_t prefix : {0, 1, 15, 16, 17, 31, 2043, 2044, 2045, 2046, 2047, 2048, 2049}) {
    for (const Encoded& c : kCharacters) {
      SCOPED_TRACE(prefix);
      SCOPED_TRACE(c.utf8);
      const std::string narrow = std::string(prefix, 'x') + c.utf8 + std::string(40, 'y');
      const std::wstring wide = std::wstring(prefix, L'x') + c.utf16 + std::wstring(40, L'y');
      EXPECT_EQ(wideOf(narrow), wide);
      EXPECT_EQ(narrowOf(wide), narrow);
    }
  }
}

TEST(UTF8Converters, RoundTripRunsOfOneKindOfCharacter) {
  for (const Encoded& c : kCharacters) {
    for (std::size_t count = 1; count <= 9; ++count) {
      SCOPED_TRACE(c.utf8);
      SCOPED_TRACE(count);
      Encoded run;
      for (std::size_t i = 0; i < count; ++i) {
        run.utf8 += c.utf8;
        run.utf16 += c.utf16;
      }
      EXPECT_EQ(wideOf(run.utf8 + " "), run.utf16 + L" ");
      EXPECT_EQ(narrowOf(run.utf16 + L" "), run.utf8 + " ");
    }
  }
}

TEST(UTF8Converters, ANarrowNulIsConverted) {
  EXPECT_EQ(wideOf(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
  EXPECT_EQ(wideOf(""), L"");
}

TEST(UTF8Converters, AWideTextEndsAtItsFirstNul) {
  const std::wstring wide(L"ab\0cd", 5);
  EXPECT_EQ(narrowOf(wide), "ab");
  std::string out = "old";
  EXPECT_EQ(WideChar2UTF8String(nullptr, out), 0);
  EXPECT_EQ(out, "");
}

TEST(UTF8Converters, AWideCharacterAboveFFFFIsTakenAsItsCodePoint) {
  EXPECT_EQ(narrowOf(std::wstring(1, wchar_t(0x1F600))), "\xF0\x9F\x98\x80");
  EXPECT_EQ(narrowOf(std::wstring(1, wchar_t(0x10000))), "\xF0\x90\x80\x80");
  EXPECT_EQ(narrowOf(std::wstring(1, wchar_t(0x10FFFF))), "\xF4\x8F\xBF\xBF");
  // Converted back, it is a surrogate pair.
  EXPECT_EQ(wideOf("\xF0\x9F\x98\x80"), (std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}));
}

TEST(UTF8Converters, MalformedUTF8FailsWhole) {
  const struct {
    const char* why;
    std::string bytes;
  } kCases[] = {
      {"continuation byte alone", "\x80"},
      {"continuation byte alone", "\xBF"},
      {"overlong NUL", "\xC0\x80"},
      {"overlong 2-byte", "\xC1\xBF"},
      {"overlong 3-byte", "\xE0\x80\x80"},
      {"overlong 3-byte", "\xE0\x9F\xBF"},
      {"overlong 4-byte", "\xF0\x80\x80\x80"},
      {"overlong 4-byte", "\xF0\x8F\xBF\xBF"},
      {"encoded high surrogate", "\xED\xA0\x80"},
      {"encoded low surrogate", "\xED\xBF\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead byte F5", "\xF5\x80\x80\x80"},
      {"byte FE", "\xFE"},
      {"byte FF", "\xFF"},
      {"truncated 2-byte", "\xC3"},
      {"truncated 3-byte", "\xE2\x82"},
      {"truncated 4-byte", "\xF0\x9F\x98"},
      {"ASCII where a continuation belongs", "\xC3\x41"},
      {"bad second continuation", "\xE2\x82\x41"},
      {"bad third continuation", "\xF0\x9F\x98\x41"},
  };
  // After ASCII, and after two-byte characters, at every offset of the converter's steps;
  // followed by more text, and last, where fewer than four bytes are left.
  for (const std::string& lead : {std::string("a"), std::string("\xD0\xB4")}) {
    for (const auto& c : kCases) {
      for (std::size_t prefix : {0, 1, 2, 3, 5, 16, 1023, 1024, 2047, 2048}) {
        for (const char* tail : {"tail", ""}) {
          SCOPED_TRACE(c.why);
          SCOPED_TRACE(prefix);
          SCOPED_TRACE(tail);
          std::string text;
          for (std::size_t i = 0; i < prefix; ++i) text += lead;
          text += c.bytes + tail;
          std::wstring out = L"old";
          EXPECT_EQ(UTF8String2WideChar(out, text), 0);
          EXPECT_EQ(out, L"");
        }
      }
    }
  }
}

TEST(UTF8Converters, MalformedUTF16FailsWhole) {
  const struct {
    const char* why;
    std::wstring units;
  } kCases[] = {
      {"lone high surrogate", {wchar_t(0xD800)}},
      {"high surrogate at the end", {L'a', wchar_t(0xD83D)}},
      {"lone low surrogate", {wchar_t(0xDC00), L'a'}},
      {"pair reversed", {wchar_t(0xDE00), wchar_t(0xD83D)}},
      {"two high surrogates", {wchar_t(0xD83D), wchar_t(0xD83D)}},
      {"high surrogate before a code point", {wchar_t(0xD83D), wchar_t(0x1F600)}},
      {"above U+10FFFF", {wchar_t(0x110000)}},
      {"negative unit", {wchar_t(-1)}},
  };
  // After ASCII, and after other characters of the Basic Multilingual Plane, at every lane
  // of the converter's four-unit steps.
  for (const wchar_t lead : {L'a', L'\x4E2D'}) {
    for (const auto& c : kCases) {
      for (std::size_t prefix : {0, 1, 2, 3, 4, 5, 16, 2047, 2048}) {
        SCOPED_TRACE(c.why);
        SCOPED_TRACE(prefix);
        const std::wstring text = std::wstring(prefix, lead) + c.units + L"tail";
        std::string out = "old";
        EXPECT_EQ(WideChar2UTF8String(text.c_str(), out), 0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(srmos::wideCharToUTF8(text.data(), text.size(), nullptr, 0), 0u);
      }
    }
  }
}

TEST(WideCharToUTF8, AnswersTheLengthThenConvertsIntoTheCallersBuffer) {
  const std::wstring text = std::wstring(L"\x20AC x\0y", 5) + wchar_t(0xD83D) + wchar_t(0xDE00);
  const std::string want("\xE2\x82\xAC x\0y\xF0\x9F\x98\x80", 11);
  const std::size_t needed = srmos::wideCharToUTF8(text.data(), text.size(), nullptr, 0);
  ASSERT_EQ(needed, want.size());
  std::vector<char> buffer(needed + 1, '#');
  EXPECT_EQ(srmos::wideCharToUTF8(text.data(), text.size(), buffer.data(), needed), needed);
  EXPECT_EQ(std::string(buffer.data(), needed), want);
  EXPECT_EQ(buffer[needed], '#') << "nothing is written past the converted text";
}

TEST(WideCharToUTF8, ReadsNothingPastTheInput) {
  // Texts that end just after a four-unit step, in arrays of their exact size.
  for (std::size_t length = 1; length <= 13; ++length) {
    for (const wchar_t lead : {L'\x7BD', L'\x4E2D'}) {
      SCOPED_TRACE(length);
      std::unique_ptr<wchar_t[]> text(new wchar_t[length]);
      std::string want = narrowOf(std::wstring(1, lead));
      text[0] = lead;
      for (std::size_t i = 1; i < length; ++i) {
        text[i] = i % 2 == 0 ? lead : L'a';
        want += i % 2 == 0 ? narrowOf(std::wstring(1, lead)) : "a";
      }
      std::vector<char> buffer(want.size());
      EXPECT_EQ(srmos::wideCharToUTF8(text.get(), length, nullptr, 0), want.size());
      ASSERT_EQ(srmos::wideCharToUTF8(text.get(), length, buffer.data(), buffer.size()),
                want.size());
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), want);
    }
  }
}

TEST(WideCharToUTF8, FailsWithoutInputOrRoom) {
  const std::wstring text = L"abc\x20AC";
  char buffer[8];
  EXPECT_EQ(srmos::wideCharToUTF8(text.data(), text.size(), buffer, 5), 0u);
  EXPECT_EQ(srmos::wideCharToUTF8(text.data(), text.size(), buffer, 6), 6u);
  EXPECT_EQ(srmos::wideCharToUTF8(nullptr, 3, nullptr, 0), 0u);
  EXPECT_EQ(srmos::wideCharToUTF8(text.data(), 0, nullptr, 0), 0u);
}

}  // namespace
