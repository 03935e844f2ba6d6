/*
 * Converts text between UTF-8 and wide strings in both directions and compares the results on each
 * vector path the processor has. The fixture forces one path through the override table before a
 * test body runs and resets the table afterwards, so the same bodies repeat once per path.
 * Expected values come from a table of characters written in both encodings, from hand-written
 * malformed sequences, and from a plain codec that judges random or damaged text. A failed
 * conversion must return 0 and leave the output string empty, so many tests first fill the output
 * with "old". The wide units are 32 bits here, so surrogate pairs and whole code points above FFFF
 * both occur as input.
 */
#include "host/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/vectorpath.h"
#include "os/os.h"
#include "os/overrides.h"
#include "support/unicode_texts.h"
#include "support/vector_paths.h"

namespace {

using srmos::VectorPath;

// Every test runs on each vector path the processor has, forced through the override table.
VectorPath g_forcedPath = VectorPath::kSSE2;

// The override entry is given this function and not a path, so the choice travels through
// g_forcedPath. SetUp therefore stores the path before it installs the function.
VectorPath forcedPath() { return g_forcedPath; }

class OnEachPath : public ::testing::TestWithParam<VectorPath> {
 protected:
  void SetUp() override {
    // Paths are compared by their order: one above the processor's own answer is skipped.
    // GTEST_SKIP returns from SetUp at this point, so the override is not installed and the test
    // body does not run.
    if (GetParam() > srmos::vectorPath()) GTEST_SKIP() << "this processor lacks the path";
    g_forcedPath = GetParam();
    srmos::overrides().vectorPath = forcedPath;
  }
  // Runs after skipped tests too, and keeps a forced path from leaking into the next test.
  void TearDown() override { srmos::resetOverrides(); }
};

// The empty first argument gives the suite no prefix. The lambda turns the path into the end of
// the test's name, so vectorPathName has to give distinct names of letters, digits and
// underscores.
#define SRM_ON_EACH_PATH(suite)                   \
  INSTANTIATE_TEST_SUITE_P(                       \
      , suite, ::testing::ValuesIn(kVectorPaths), \
      [](const ::testing::TestParamInfo<VectorPath>& info) { return vectorPathName(info.param); })

// A further suite on this fixture needs its own SRM_ON_EACH_PATH line, since TEST_P bodies run
// only for the values they are instantiated with.
class UTF8Converters : public OnEachPath {};
class WideCharToUTF8 : public OnEachPath {};
SRM_ON_EACH_PATH(UTF8Converters);
SRM_ON_EACH_PATH(WideCharToUTF8);

// One character in both encodings, or a whole text made of such.
struct Encoded {
  std::string utf8;
  std::wstring utf16;
};

// Holds the first and last code point of each UTF-8 length, the two neighbours of the surrogate
// range (D7FF and E000), and ordinary characters between. U+20AC splits into the bits 0010, 000010
// and 101100, which gives E2 82 AC. U+1F600 less 10000 is F600: its upper ten bits, 3D, give D83D
// and its lower ten, 200, give DE00.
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

// Passes a bare pointer, so the text ends at its first NUL. The check is EXPECT and not ASSERT
// because ASSERT cannot be used in a function that returns a value.
std::string narrowOf(const std::wstring& wide) {
  std::string out;
  EXPECT_NE(WideChar2UTF8String(wide.c_str(), out), 0);
  return out;
}

// The output is the first argument here, the reverse of WideChar2UTF8String. The source goes by
// its size, so NUL bytes are content, and an empty source counts as a success.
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
    // The run length repeats every 37 steps and the table every 14, which share no factor, so
    // after 518 steps each character has been followed by each run length. At i = 38 the character
    // is number 10, U+FFFF, and the run is the single letter m.
    const std::string run(i % 37, 'a' + static_cast<char>(i % 26));
    text.utf8 += run;
    text.utf16 += std::wstring(run.begin(), run.end());
  }
  return text;
}

TEST_P(UTF8Converters, AgreeWithAPlainCodecOnRandomText) {
  // The fixed seed repeats the same texts in each run and on each path, so a failing round can be
  // found again by its number.
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const std::wstring wide = randomText(random, randomLength(random));
    std::string narrow;
    ASSERT_TRUE(plainEncode(wide, &narrow));
    EXPECT_EQ(wideOf(narrow), wide);
    std::string out;
    // Reads as two cases: a text with content must give a length other than 0, and an empty text
    // must give 0.
    EXPECT_NE(srmos::wideCharToUTF8(wide.data(), wide.size(), nullptr, 0) == 0, !wide.empty());
    EXPECT_EQ(WideChar2UTF8String(wide, out), 1);
    // Random text may contain NULs, and this form stops at the first. Without one, find gives npos
    // and substr keeps the whole text.
    EXPECT_EQ(out, narrow.substr(0, narrow.find('\0')));
  }
}

TEST_P(UTF8Converters, RefuseWhatAPlainCodecRefuses) {
  // Bytes at the edges of the lead and continuation ranges, where a wrong bound in a range check
  // shows.
  static const unsigned char kBytes[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED,
                                         0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 'a',  0x00};
  static const std::uint32_t kUnits[] = {0xD800, 0xDBFF, 0xDC00,  0xDFFF,     0x110000,
                                         0x0,    0x80,   0xFFFFu, 0xFFFFFFFFu};
  std::mt19937 random(11);
  // Needs n of at least 1, because n - 1 would wrap at 0. That is why the length of the valid text
  // is raised by one.
  const auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    const std::wstring valid = randomText(random, randomLength(random) + 1);
    std::string narrow;
    ASSERT_TRUE(plainEncode(valid, &narrow));
    // One or two bytes changed, or the text cut short.
    for (int changes = 1 + static_cast<int>(below(2)); changes > 0; --changes) {
      const std::size_t at = below(narrow.size());
      // One change in three takes any byte, the others take an edge byte. The text may still be
      // valid afterwards, so the plain codec decides what to expect.
      narrow[at] = static_cast<char>(below(3) == 0 ? below(256) : kBytes[below(sizeof kBytes)]);
    }
    // Drops at least one byte and may drop them all, since the new size is below the old one.
    if (below(8) == 0) narrow.resize(below(narrow.size()));
    std::wstring want;
    const bool converts = plainDecode(narrow, &want);
    std::wstring got = L"old";
    EXPECT_EQ(UTF8String2WideChar(got, narrow) != 0, converts);
    EXPECT_EQ(got, converts ? want : L"");

    std::wstring wide = valid;
    wide[below(wide.size())] =
        static_cast<wchar_t>(kUnits[below(sizeof kUnits / sizeof kUnits[0])]);
    std::string whole;
    const bool encodes = plainEncode(wide, &whole);
    // This form takes an explicit length, so a NUL is converted like other units and a fault
    // behind it still fails the call. For the units a, NUL, D800 it answers 0, while the forms
    // below convert "a".
    EXPECT_EQ(srmos::wideCharToUTF8(wide.data(), wide.size(), nullptr, 0),
              encodes ? whole.size() : 0);
    // The NUL-terminated forms see the text up to its first NUL only.
    const std::wstring head = wide.substr(0, wide.find(L'\0'));
    std::string upToNul;
    const bool headEncodes = plainEncode(head, &upToNul);
    std::string out = "old";
    // A NUL put in the first place leaves an empty head, which must count as converted, with an
    // empty result.
    EXPECT_EQ(WideChar2UTF8String(wide, out) != 0, headEncodes || head.empty());
    EXPECT_EQ(out, headEncodes ? upToNul : "");
    EXPECT_EQ(WideChar2UTF8String(wide.c_str(), out) != 0, headEncodes || head.empty());
    EXPECT_EQ(out, headEncodes ? upToNul : "");
  }
}

TEST_P(UTF8Converters, RoundTripEveryKindOfCharacter) {
  for (const Encoded& c : kCharacters) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(wideOf(c.utf8), c.utf16);
    EXPECT_EQ(narrowOf(c.utf16), c.utf8);
  }
}

TEST_P(UTF8Converters, RoundTripLongTextsAcrossBlockAndStepBoundaries) {
  const Encoded text = mixedText(3000);
  EXPECT_EQ(wideOf(text.utf8), text.utf16);
  EXPECT_EQ(narrowOf(text.utf16), text.utf8);
  const std::size_t size = text.utf8.size();
  EXPECT_EQ(srmos::wideCharToUTF8(text.utf16.data(), text.utf16.size(), nullptr, 0), size);
  std::vector<char> buffer(size);
  // One byte too little room must give 0, not a shortened text; the next call shows that the exact
  // size is enough.
  EXPECT_EQ(srmos::wideCharToUTF8(text.utf16.data(), text.utf16.size(), buffer.data(), size - 1),
            0u);
  EXPECT_EQ(srmos::wideCharToUTF8(text.utf16.data(), text.utf16.size(), buffer.data(), size), size);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), text.utf8);
  // A multi-byte character or a surrogate pair at every offset around the converters' steps,
  // rounds of 64 and blocks.
  std::vector<std::size_t> prefixes;
  for (std::size_t p = 0; p <= 100; ++p) prefixes.push_back(p);
  for (std::size_t p = 2030; p <= 2060; ++p) prefixes.push_back(p);
  // Two leads separate the offsets of the two encodings: a prefix of 16 puts the character at wide
  // unit 16 both times, but at byte 16 after the x's and at byte 48 after the three-byte
  // characters.
  const Encoded kLeads[] = {{"x", L"x"}, {"\xE4\xB8\xAD", L"\x4E2D"}};
  for (const Encoded& lead : kLeads) {
    for (std::size_t prefix : prefixes) {
      Encoded before;
      for (std::size_t i = 0; i < prefix; ++i) {
        before.utf8 += lead.utf8;
        before.utf16 += lead.utf16;
      }
      for (const Encoded& c : kCharacters) {
        SCOPED_TRACE(prefix);
        SCOPED_TRACE(c.utf8);
        // The forty letters keep the character away from the end of the text, so it is met with
        // plenty of input still to come.
        const std::string narrow = before.utf8 + c.utf8 + std::string(40, 'y');
        const std::wstring wide = before.utf16 + c.utf16 + std::wstring(40, L'y');
        EXPECT_EQ(wideOf(narrow), wide);
        EXPECT_EQ(narrowOf(wide), narrow);
      }
    }
  }
}

TEST_P(UTF8Converters, RoundTripRunsOfOneKindOfCharacter) {
  for (const Encoded& c : kCharacters) {
    // Nine characters fill two four-unit steps and start a third; a character stored as a
    // surrogate pair takes 18 units at that count.
    for (std::size_t count = 1; count <= 9; ++count) {
      SCOPED_TRACE(c.utf8);
      SCOPED_TRACE(count);
      Encoded run;
      for (std::size_t i = 0; i < count; ++i) {
        run.utf8 += c.utf8;
        run.utf16 += c.utf16;
      }
      // The closing space makes each run end in a change of character length, except for the
      // one-byte characters.
      EXPECT_EQ(wideOf(run.utf8 + " "), run.utf16 + L" ");
      EXPECT_EQ(narrowOf(run.utf16 + L" "), run.utf8 + " ");
    }
  }
}

TEST_P(UTF8Converters, ANarrowNulIsConverted) {
  // The explicit lengths are needed because a literal taken as a C string would end at the NUL.
  // Both NULs must survive, unlike in the opposite direction, where WideChar2UTF8String stops.
  EXPECT_EQ(wideOf(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
  EXPECT_EQ(wideOf(""), L"");
}

TEST_P(UTF8Converters, AWideTextEndsAtItsFirstNul) {
  const std::wstring wide(L"ab\0cd", 5);
  EXPECT_EQ(narrowOf(wide), "ab");
  // What follows the NUL is not converted, nor looked at, at every place of the steps.
  for (std::size_t at : {0, 1, 3, 4, 15, 16, 17, 31, 32, 33, 2047, 2048, 2049}) {
    for (const wchar_t before : {L'a', L'\x4E2D'}) {
      SCOPED_TRACE(at);
      const std::wstring head(at, before);
      // The lone surrogate behind the NUL is the probe: a converter that checked it would fail the
      // call instead of returning the head.
      const std::wstring text = head + L'\0' + wchar_t(0xD800) + std::wstring(40, L'z');
      std::string out = "old";
      EXPECT_EQ(WideChar2UTF8String(text, out), 1);
      EXPECT_EQ(out, narrowOf(head));
    }
  }
  std::string out = "old";
  // A null pointer is a failure, whereas an empty text, as with offset 0 above, succeeds. Both
  // leave the output empty.
  EXPECT_EQ(WideChar2UTF8String(nullptr, out), 0);
  EXPECT_EQ(out, "");
}

TEST_P(UTF8Converters, AWideCharacterAboveFFFFIsTakenAsItsCodePoint) {
  // The bits of 1F600 split into 000, 011111, 011000 and 000000, which gives F0 9F 98 80. One unit
  // goes in, but two come back, so such a text does not round trip unit for unit.
  EXPECT_EQ(narrowOf(std::wstring(1, wchar_t(0x1F600))), "\xF0\x9F\x98\x80");
  EXPECT_EQ(narrowOf(std::wstring(1, wchar_t(0x10000))), "\xF0\x90\x80\x80");
  EXPECT_EQ(narrowOf(std::wstring(1, wchar_t(0x10FFFF))), "\xF4\x8F\xBF\xBF");
  // Converted back, it is a surrogate pair.
  EXPECT_EQ(wideOf("\xF0\x9F\x98\x80"), (std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}));
}

TEST_P(UTF8Converters, MalformedUTF8FailsWhole) {
  // The overlong cases sit at the top and bottom of what a shorter form could hold: C1 BF would
  // decode to 7F, E0 9F BF to 7FF and F0 8F BF BF to FFFF. Likewise ED A0 80 would be D800, and F4
  // 90 80 80 would be 110000, one past the last code point.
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
      // Counts leads, not bytes: with the two-byte lead, 1023 and 1024 place the fault at bytes
      // 2046 and 2048.
      for (std::size_t prefix : {0, 1, 2, 3, 5, 16, 1023, 1024, 2047, 2048}) {
        for (const char* tail : {"tail", ""}) {
          SCOPED_TRACE(c.why);
          SCOPED_TRACE(prefix);
          SCOPED_TRACE(tail);
          std::string text;
          for (std::size_t i = 0; i < prefix; ++i) text += lead;
          // With "tail" a truncated sequence meets a letter where a continuation byte belongs;
          // with the empty tail it meets the end of the text.
          text += c.bytes + tail;
          std::wstring out = L"old";
          // One fault discards everything, including up to 2048 good characters already passed.
          EXPECT_EQ(UTF8String2WideChar(out, text), 0);
          EXPECT_EQ(out, L"");
        }
      }
    }
  }
}

TEST_P(UTF8Converters, MalformedUTF16FailsWhole) {
  // The second half of a pair must lie in DC00 to DFFF, so neither another high surrogate nor the
  // code point 1F600 completes one. The negative unit is FFFFFFFF when read as unsigned; compared
  // as signed it would slip under the limit of 10FFFF.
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

// Every length near the steps' ends of each kind of text, which the steps of its kind take to
// the end of the text: converted into new strings and into strings that held a longer or a
// shorter text before, whose old content is room to write in and never part of the result.
TEST_P(UTF8Converters, ConvertEachKindOfTextOfEveryLengthIntoNewAndUsedStrings) {
  std::mt19937 random(23);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n = 2030; n <= 2070; n += 3) lengths.push_back(n);
  for (std::size_t n = 4090; n <= 4100; n += 2) lengths.push_back(n);
  for (const TextKind kind : kTextKinds) {
    for (const std::size_t length : lengths) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " length " << length);
      const std::wstring wide = textOfKind(kind, length, random);
      std::string narrow;
      ASSERT_TRUE(plainEncode(wide, &narrow));
      EXPECT_EQ(wideOf(narrow), wide);
      // Comparing with the whole of narrow requires that no kind of text contains a NUL, because
      // narrowOf would stop there.
      EXPECT_EQ(narrowOf(wide), narrow);
      EXPECT_EQ(srmos::wideCharToUTF8(wide.data(), wide.size(), nullptr, 0), narrow.size());
      // A unit takes at most four bytes of UTF-8, so the second size exceeds any result: for
      // length 10 it is 140 against at most 40. Leftover # characters would show up in the
      // comparison.
      for (const std::size_t old : {std::size_t{3}, 4 * length + 100}) {
        std::string usedNarrow(old, '#');
        EXPECT_EQ(WideChar2UTF8String(wide, usedNarrow), 1);
        EXPECT_EQ(usedNarrow, narrow);
        std::wstring usedWide(old, L'#');
        EXPECT_EQ(UTF8String2WideChar(usedWide, narrow), 1);
        EXPECT_EQ(usedWide, wide);
        // Room without content: a string emptied after holding a long text.
        std::string emptied(old, '#');
        emptied.clear();
        EXPECT_EQ(WideChar2UTF8String(wide.c_str(), emptied), 1);
        EXPECT_EQ(emptied, narrow.substr(0, narrow.find('\0')));
      }
    }
  }
}

// A malformed unit or byte, and a NUL, at every place near the end of each kind of text, where
// its last steps read units or bytes that stop at the end.
TEST_P(UTF8Converters, FaultsAndNulsAtEveryPlaceNearTheEnd) {
  std::mt19937 random(29);
  static const std::uint32_t kBadUnits[] = {0xD800, 0xDBFF, 0xDC00, 0x110000, 0xFFFFFFFFu};
  static const unsigned char kBadBytes[] = {0x80, 0xBF, 0xC0, 0xE0, 0xED, 0xF0, 0xF5, 0xFF};
  // Short texts, those about the longest short one, and long texts whose last steps read
  // masked or moved windows.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= 70; ++n) lengths.push_back(n);
  for (std::size_t n = 120; n <= 136; ++n) lengths.push_back(n);
  for (std::size_t n = 250; n <= 262; ++n) lengths.push_back(n);
  for (const TextKind kind : kTextKinds) {
    for (const std::size_t length : lengths) {
      const std::wstring valid = textOfKind(kind, length, random);
      std::string validNarrow;
      ASSERT_TRUE(plainEncode(valid, &validNarrow));
      for (std::size_t at = 0; at < length; ++at) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << static_cast<int>(kind) << " length " << length << " at " << at);
        for (const std::uint32_t bad : kBadUnits) {
          std::wstring wide = valid;
          // The new unit can leave the text valid, for instance DBFF in place of another high
          // surrogate, so the plain codec gives the verdict.
          wide[at] = static_cast<wchar_t>(bad);
          std::string want;
          const bool converts = plainEncode(wide, &want);
          std::string out = "old";
          EXPECT_EQ(WideChar2UTF8String(wide, out) != 0, converts);
          EXPECT_EQ(out, converts ? want : "");
          EXPECT_EQ(srmos::wideCharToUTF8(wide.data(), wide.size(), nullptr, 0),
                    converts ? want.size() : 0);
        }
        // A NUL ends the text for the NUL-terminated forms; the form that checks the whole
        // text also checks what follows it.
        std::wstring withNul = valid;
        // The NUL may split a surrogate pair. On the low half, the head ends in a lone high
        // surrogate and does not convert; on the high half, the head converts but the stranded low
        // half makes the whole text invalid.
        withNul[at] = L'\0';
        const std::wstring head = withNul.substr(0, at);
        std::string want;
        const bool headConverts = plainEncode(head, &want);
        std::string whole;
        const bool allConverts = plainEncode(withNul, &whole);
        std::string out = "old";
        EXPECT_EQ(WideChar2UTF8String(withNul, out) != 0, headConverts);
        EXPECT_EQ(out, headConverts ? want : "");
        out = "old";
        // Judges the whole text but returns only the part before the NUL, hence allConverts for
        // the result and want, not whole, for the content.
        EXPECT_EQ(srmos::wideCharToUTF8UpToNul(withNul.data(), withNul.size(), out), allConverts);
        EXPECT_EQ(out, allConverts ? want : "");
        if (at + 1 < length) {
          withNul[at + 1] = wchar_t(0xDC00);  // a lone low surrogate after the NUL
          out = "old";
          EXPECT_FALSE(srmos::wideCharToUTF8UpToNul(withNul.data(), withNul.size(), out));
          EXPECT_EQ(out, "");
          out = "old";
          // The surrogate added after the NUL changes nothing for this form, so the expectation is
          // the same as before it was added.
          EXPECT_EQ(WideChar2UTF8String(withNul, out) != 0, headConverts);
        }
      }
      // A separate loop, because the text has its own number of places in bytes. BF in place of
      // another continuation byte may still be valid, which plainDecode settles.
      for (std::size_t at = 0; at < validNarrow.size(); ++at) {
        for (const unsigned char bad : kBadBytes) {
          std::string narrow = validNarrow;
          narrow[at] = static_cast<char>(bad);
          std::wstring want;
          const bool converts = plainDecode(narrow, &want);
          std::wstring out = L"old";
          EXPECT_EQ(UTF8String2WideChar(out, narrow) != 0, converts) << "byte at " << at;
          EXPECT_EQ(out, converts ? want : L"");
        }
      }
    }
  }
}

TEST_P(WideCharToUTF8, AnswersTheLengthThenConvertsIntoTheCallersBuffer) {
  // Five units from the literal and a pair: 3 + 1 + 1 + 1 + 1 + 4 = 11 bytes, the NUL included.
  const std::wstring text = std::wstring(L"\x20AC x\0y", 5) + wchar_t(0xD83D) + wchar_t(0xDE00);
  const std::string want("\xE2\x82\xAC x\0y\xF0\x9F\x98\x80", 11);
  const std::size_t needed = srmos::wideCharToUTF8(text.data(), text.size(), nullptr, 0);
  ASSERT_EQ(needed, want.size());
  // One spare byte stays outside the room passed to the call and serves as a guard.
  std::vector<char> buffer(needed + 1, '#');
  EXPECT_EQ(srmos::wideCharToUTF8(text.data(), text.size(), buffer.data(), needed), needed);
  EXPECT_EQ(std::string(buffer.data(), needed), want);
  EXPECT_EQ(buffer[needed], '#') << "nothing is written past the converted text";
}

TEST_P(WideCharToUTF8, ReadsNothingPastTheInput) {
  // Texts that end just after a four-unit step, in arrays of their exact size.
  for (std::size_t length = 1; length <= 13; ++length) {
    for (const wchar_t lead : {L'\x7BD', L'\x4E2D'}) {
      SCOPED_TRACE(length);
      // An array without spare units or a terminator, so that a memory checker can notice a read
      // beyond the last unit.
      std::unique_ptr<wchar_t[]> text(new wchar_t[length]);
      std::string want = narrowOf(std::wstring(1, lead));
      text[0] = lead;
      for (std::size_t i = 1; i < length; ++i) {
        // Even places hold the lead and odd ones an a. Length 5 with the three-byte lead gives 3 *
        // 3 + 2 = 11 bytes.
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

TEST_P(WideCharToUTF8, FailsWithoutInputOrRoom) {
  const std::wstring text = L"abc\x20AC";
  char buffer[8];
  // The text needs 3 + 3 = 6 bytes, so 5 fails and 6 just suffices. The answer 0 stands for too
  // little room, a null input and an empty input alike.
  EXPECT_EQ(srmos::wideCharToUTF8(text.data(), text.size(), buffer, 5), 0u);
  EXPECT_EQ(srmos::wideCharToUTF8(text.data(), text.size(), buffer, 6), 6u);
  EXPECT_EQ(srmos::wideCharToUTF8(nullptr, 3, nullptr, 0), 0u);
  EXPECT_EQ(srmos::wideCharToUTF8(text.data(), 0, nullptr, 0), 0u);
}

}  // namespace
