// Tests of CWideString and the UTF-16 to UTF-8 conversion.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "srm/text.h"
#include "support/unicode_texts.h"

namespace {

const std::string kBadUTF8 = "ab\xC0\x80";                      // an overlong NUL
// 0xD800 opens a surrogate pair, and b is not the low half that would have to follow.
const std::wstring kBadUTF16 = {L'a', wchar_t(0xD800), L'b'};   // a lone surrogate
// The pair decodes as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
const std::wstring kPair = {wchar_t(0xD83D), wchar_t(0xDE00)};  // U+1F600
// The pair becomes one sequence of four bytes, not three bytes for each half.
const std::string kPairUTF8 = "\xF0\x9F\x98\x80";

// Everything a CWideString shows, for comparing whole values.
struct Observed {
  std::string narrow;
  std::wstring wide;
  // False for an empty value and for a failed one alike; the narrow text can tell the two apart,
  // as it may still hold bytes that did not convert.
  bool initialized;
  bool operator==(const Observed& o) const {
    return narrow == o.narrow && wide == o.wide && initialized == o.initialized;
  }
};

// The result owns copies of both strings, so one taken before an operation can be compared with
// the value afterwards.
Observed observe(const CWideString& s) { return {s.aString(), s.wString(), s.initialized()}; }

TEST(CWideString, EmptyValuesAreNotInitialized) {
  EXPECT_EQ(observe(CWideString()), (Observed{"", L"", false}));
  EXPECT_EQ(observe(CWideString(std::string())), (Observed{"", L"", false}));
  EXPECT_EQ(observe(CWideString(std::wstring())), (Observed{"", L"", false}));
}

TEST(CWideString, EitherFormGivesTheOther) {
  const struct {
    std::string narrow;
    std::wstring wide;
  } kCases[] = {
      {"abc", L"abc"},
      {"\xC3\xA9t\xC3\xA9", L"\xE9t\xE9"},
      {"\xD0\x9C\xD0\xB8\xD1\x80", L"\x41C\x438\x440"},
      {"\xE4\xB8\xAD\xE6\x96\x87", L"\x4E2D\x6587"},
      {"x" + kPairUTF8 + "y", L"x" + kPair + L"y"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.narrow);
    EXPECT_EQ(observe(CWideString(c.narrow)), (Observed{c.narrow, c.wide, true}));
    // The line above checks the way from UTF-8 to wide text, this one the way back; both must end
    // in the same value.
    EXPECT_EQ(observe(CWideString(c.wide)), (Observed{c.narrow, c.wide, true}));
    EXPECT_TRUE(CWideString(c.narrow) == c.wide);
    EXPECT_TRUE(CWideString(c.narrow) == CWideString(c.wide));
    EXPECT_TRUE(CWideString(c.wide) == c.narrow);
    EXPECT_FALSE(CWideString(c.narrow) != c.wide);
  }
}

TEST(CWideString, KeepsAGivenWideCharacterAboveFFFF) {
  // What L"\U0001F600" holds on this platform: one unit, kept as given.
  const std::wstring single(1, wchar_t(0x1F600));
  CWideString s(single);
  EXPECT_EQ(observe(s), (Observed{kPairUTF8, single, true}));
  // Going through UTF-8 does not bring back the single unit: the wide form made from the four
  // bytes is the surrogate pair, so one unit turns into two.
  EXPECT_EQ(CWideString(s.aString()).wString(), kPair);
}

TEST(CWideString, SetAnswersAndLeavesTheStatesOfEachOutcome) {
  CWideString s("old");
  EXPECT_TRUE(s.set(std::string("new")));
  EXPECT_EQ(observe(s), (Observed{"new", L"new", true}));

  EXPECT_FALSE(s.set(kBadUTF8));
  EXPECT_EQ(observe(s), (Observed{kBadUTF8, L"", false})) << "keeps the narrow text only";

  // Each outcome starts from a value that holds "old", so any text left over from before would
  // show.
  s.set(std::string("old"));
  // Unlike a failed narrow text, a failed wide one is not kept: both forms end up empty.
  EXPECT_FALSE(s.set(kBadUTF16));
  EXPECT_EQ(observe(s), (Observed{"", L"", false}));

  s.set(std::string("old"));
  // Setting an empty text succeeds although the value is then not initialized, so initialized()
  // alone does not tell success from failure.
  EXPECT_TRUE(s.set(std::string()));
  EXPECT_EQ(observe(s), (Observed{"", L"", false}));
  s.set(std::string("old"));
  EXPECT_TRUE(s.set(std::wstring()));
  EXPECT_EQ(observe(s), (Observed{"", L"", false}));
}

// A value set again from its own form, or set in turn from texts of other lengths into the
// room of the ones before, holds just the new text.
TEST(CWideString, SetFromItsOwnFormOrAfterOtherTextsHoldsTheText) {
  CWideString value(std::string("\xC3\xA9t\xC3\xA9"));
  // The source may be the value's own storage, so it must not be overwritten before it has been
  // read.
  EXPECT_TRUE(value.set(value.aString()));
  EXPECT_EQ(observe(value), (Observed{"\xC3\xA9t\xC3\xA9", L"\xE9t\xE9", true}));
  EXPECT_TRUE(value.set(value.wString()));
  EXPECT_EQ(observe(value), (Observed{"\xC3\xA9t\xC3\xA9", L"\xE9t\xE9", true}));
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(5);
  // The lengths shrink and grow in turn and include 0, so a long text's tail would show behind a
  // shorter one.
  for (const std::size_t length : {200, 3, 5000, 40, 0, 17}) {
    SCOPED_TRACE(length);
    const std::wstring wide = randomText(random, length);
    std::string narrow;
    // A failure here ends the test at once, since without the expected bytes the comparisons below
    // would mean nothing.
    ASSERT_TRUE(plainEncode(wide, &narrow));
    // Without a NUL, find returns npos and substr takes the whole text, so head is then equal to
    // wide.
    const std::wstring head = wide.substr(0, wide.find(L'\0'));
    std::string headNarrow;
    ASSERT_TRUE(plainEncode(head, &headNarrow));
    EXPECT_TRUE(value.set(narrow));
    EXPECT_EQ(observe(value), (Observed{narrow, wide, !narrow.empty()}));
    EXPECT_TRUE(value.set(wide));
    // Set from wide text, the narrow form covers only the part before the first NUL, and
    // initialized follows the wide text. A text that starts with a NUL is thus initialized with an
    // empty narrow form.
    EXPECT_EQ(observe(value), (Observed{headNarrow, wide, !wide.empty()}));
  }
  // Texts of every short length in turn, shorter and longer than the one before, each stored
  // in the room of the one before where it fits, in either form.
  CWideString fromWide;
  // The first pass counts down from 150 to 0, the second up from 0 to 150. One loop condition ends
  // both, at -1 and at 151.
  for (const int step : {-1, 1}) {
    for (int length = step < 0 ? 150 : 0; length >= 0 && length <= 150; length += step) {
      SCOPED_TRACE(length);
      const std::wstring wide = randomText(random, static_cast<std::size_t>(length));
      std::string narrow;
      ASSERT_TRUE(plainEncode(wide, &narrow));
      EXPECT_TRUE(value.set(narrow));
      EXPECT_EQ(observe(value), (Observed{narrow, wide, !narrow.empty()}));
      std::string upToNul;
      ASSERT_TRUE(plainEncode(wide.substr(0, wide.find(L'\0')), &upToNul));
      // fromWide is set from wide texts only, so its storage has a history apart from that of
      // value, which is set from narrow ones in this loop.
      EXPECT_TRUE(fromWide.set(wide));
      EXPECT_EQ(observe(fromWide), (Observed{upToNul, wide, !wide.empty()}));
    }
  }
}

TEST(CWideString, AWideTextIsConvertedUpToItsFirstNul) {
  const std::wstring text(L"ab\0cd", 5);
  // The wide form keeps all five units, including the part that is missing from the narrow form.
  CWideString s(text);
  EXPECT_EQ(observe(s), (Observed{"ab", text, true}));
  // A narrow NUL is a character like any other.
  const std::string narrow("ab\0cd", 5);
  EXPECT_EQ(observe(CWideString(narrow)), (Observed{narrow, std::wstring(L"ab\0cd", 5), true}));
}

TEST(CWideString, AssignmentsAndCopies) {
  CWideString s;
  s = std::string("abc");
  EXPECT_EQ(observe(s), (Observed{"abc", L"abc", true}));
  s = std::wstring(L"def");
  EXPECT_EQ(observe(s), (Observed{"def", L"def", true}));
  // An assignment has no answer to check, so a caller learns of the failure only from the state:
  // the bytes are kept, the wide form is empty and initialized() is false.
  s = kBadUTF8;  // the failure is dropped
  EXPECT_EQ(observe(s), (Observed{kBadUTF8, L"", false}));
  const CWideString failed(s);
  EXPECT_EQ(observe(failed), observe(s));
  CWideString t("xyz");
  t = failed;
  EXPECT_EQ(observe(t), observe(failed));
  const CWideString& same = t;
  // Through the reference this is a self-assignment, which must leave even a failed value as it
  // was.
  t = same;
  EXPECT_EQ(observe(t), observe(failed));
  t.clear();
  EXPECT_EQ(observe(t), (Observed{"", L"", false}));
}

TEST(CWideString, ComparesWideFormsOnly) {
  EXPECT_TRUE(CWideString("abc") == std::string("abc"));
  EXPECT_TRUE(CWideString("abc") != std::string("abd"));
  EXPECT_TRUE(CWideString("abc") != CWideString("ABC"));
  // A narrow text that does not convert leaves an empty wide form, as does a wide one.
  EXPECT_TRUE(CWideString(kBadUTF8) == CWideString());
  EXPECT_TRUE(CWideString() == kBadUTF8);
  EXPECT_TRUE(CWideString() == kBadUTF16);
  // A text that does not convert compares like an empty one, so it differs from any value with a
  // wide form.
  EXPECT_FALSE(CWideString("ab") == kBadUTF16);
  // The wide form is compared whole, past a NUL.
  EXPECT_TRUE(CWideString(std::wstring(L"a\0b", 3)) != CWideString(std::wstring(L"a\0c", 3)));
}

TEST(CWideString, AppendsTexts) {
  CWideString s;
  s += std::string("abc");
  EXPECT_EQ(observe(s), (Observed{"abc", L"abc", true}));
  s += std::string();
  s += std::wstring();
  EXPECT_EQ(observe(s), (Observed{"abc", L"abc", true}));
  s += std::string("def");
  EXPECT_EQ(observe(s), (Observed{"abcdef", L"abcdef", true}));
  // Both forms grow together, each by its own length: this character adds three bytes and one
  // unit, the next append four bytes and two units.
  s += std::wstring(L"\x4E2D");
  s += kPairUTF8;
  EXPECT_EQ(observe(s),
            (Observed{"abcdef\xE4\xB8\xAD" + kPairUTF8, L"abcdef\x4E2D" + kPair, true}));

  CWideString w;
  // Appending to a value that is not initialized works like setting it.
  w += std::wstring(L"xy");
  EXPECT_EQ(observe(w), (Observed{"xy", L"xy", true}));
}

TEST(CWideString, AppendingWhatDoesNotConvertThrowsAndChangesNothing) {
  CWideString s("abc");
  // This snapshot is the reference for each failed append below: neither form may have grown.
  const Observed before = observe(s);
  EXPECT_THROW(s += kBadUTF8, CWideString::WSConcatenateExceptions_e);
  EXPECT_EQ(observe(s), before);
  try {
    s += kBadUTF16;
    // Reached only when the append returns normally, which would otherwise let the test pass
    // without checking the exception.
    ADD_FAILURE() << "no exception";
  } catch (CWideString::WSConcatenateExceptions_e e) {
    // What is thrown is an enumeration value, so a handler for std::exception does not catch it.
    EXPECT_EQ(e, CWideString::WSConversionFailed);
    EXPECT_EQ(static_cast<int>(e), 1);
  }
  EXPECT_EQ(observe(s), before);
  // The sum throws as well, and its left operand stays as it was.
  EXPECT_THROW(s + kBadUTF8, CWideString::WSConcatenateExceptions_e);
  EXPECT_EQ(observe(s), before);

  // A value that is not initialized takes the failed set()'s state.
  CWideString empty;
  EXPECT_THROW(empty += kBadUTF8, CWideString::WSConcatenateExceptions_e);
  EXPECT_EQ(observe(empty), (Observed{kBadUTF8, L"", false}));
  CWideString emptyWide;
  // Failed wide text is not kept, so this value looks the same as before the append, unlike the
  // narrow case above.
  EXPECT_THROW(emptyWide += kBadUTF16, CWideString::WSConcatenateExceptions_e);
  EXPECT_EQ(observe(emptyWide), (Observed{"", L"", false}));
}

TEST(CWideString, AppendsValues) {
  CWideString s("ab");
  s += CWideString();
  EXPECT_EQ(observe(s), (Observed{"ab", L"ab", true}));
  // The same bytes appended as a plain std::string throw; wrapped in a CWideString they are
  // skipped without any sign.
  s += CWideString(kBadUTF8);  // not initialized: nothing is appended
  EXPECT_EQ(observe(s), (Observed{"ab", L"ab", true}));
  s += CWideString(L"cd");
  EXPECT_EQ(observe(s), (Observed{"abcd", L"abcd", true}));
  // The length to append has to be settled before the value grows, so that the text is doubled
  // exactly once.
  s += s;
  EXPECT_EQ(observe(s), (Observed{"abcdabcd", L"abcdabcd", true}));

  CWideString failed(kBadUTF8);
  // The bytes that did not convert are dropped, not kept in front of "xy".
  failed += CWideString("xy");  // becomes a copy
  EXPECT_EQ(observe(failed), (Observed{"xy", L"xy", true}));
}

TEST(CWideString, PlusLeavesTheLeftOperandAlone) {
  const CWideString a("ab");
  const CWideString b(L"cd");
  const CWideString first = a + b;
  // Had the first sum changed a, this one would be "abcdcd".
  const CWideString second = a + b;
  EXPECT_EQ(observe(a), (Observed{"ab", L"ab", true}));
  EXPECT_EQ(observe(first), (Observed{"abcd", L"abcd", true}));
  EXPECT_EQ(observe(second), observe(first));
  EXPECT_EQ(observe(a + std::string("x")), (Observed{"abx", L"abx", true}));
  EXPECT_EQ(observe(a + std::wstring(L"y")), (Observed{"aby", L"aby", true}));
  EXPECT_EQ(observe(CWideString() + std::string("z")), (Observed{"z", L"z", true}));
}

TEST(FromUTF16ToUTF8, ConvertsUpToTheFirstNul) {
  SRMErrorTraits error;
  // A number other than 0 is set beforehand, so even a reset of the record would be noticed.
  error.setMinor(42);
  std::string out = "old";
  EXPECT_TRUE(fromUTF16ToUTF8(std::wstring(L"a\x20AC\0b", 4), out, error));
  EXPECT_EQ(out, "a\xE2\x82\xAC");
  EXPECT_TRUE(fromUTF16ToUTF8(L"x" + kPair, out, error));
  EXPECT_EQ(out, "x" + kPairUTF8);
  // A NUL in first place leaves nothing to convert; that is a success with an empty result, not a
  // failure.
  EXPECT_TRUE(fromUTF16ToUTF8(std::wstring(L"\0a", 2), out, error));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(fromUTF16ToUTF8(L"", out, error));
  EXPECT_EQ(out, "");
  EXPECT_EQ(error.errorID(), 42u) << "the error record is not written";
}

TEST(FromUTF16ToUTF8, FailsWithAnEmptyResult) {
  SRMErrorTraits error;
  std::string out = "old";
  EXPECT_FALSE(fromUTF16ToUTF8(kBadUTF16, out, error));
  EXPECT_EQ(out, "");
  // Malformed input after a NUL still fails the whole conversion.
  out = "old";
  // The text is a, b, NUL and a lone low surrogate. CWideString::set stops at the NUL and so would
  // accept it, which is where the two conversions differ.
  EXPECT_FALSE(fromUTF16ToUTF8(std::wstring(L"ab\0", 3) + wchar_t(0xDC00), out, error));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(error.isInformational());
  EXPECT_EQ(error.errorID(), 0u);
}

// fromUTF16ToUTF8 converts the whole text and CWideString::set the text up to its first NUL:
// both give the same UTF-8 of what precedes the first NUL, and the same answer where nothing
// malformed follows it.
TEST(FromUTF16ToUTF8, AgreesWithCWideStringSetOnRandomAndMalformedTexts) {
  // The zero is listed twice, so a NUL is drawn in 2 of 10 cases. Not every unit is malformed:
  // 0x80 and 0x1F600 are valid, and a high surrogate that lands before a low one makes a pair.
  // 0x110000 is the first value past the end of Unicode.
  static const std::uint32_t kUnits[] = {0x0,    0x0,  0xD800,   0xDBFF,      0xDC00,
                                         0xDFFF, 0x80, 0x110000, 0xFFFFFFFFu, 0x1F600};
  std::mt19937 random(13);
  // n must be at least 1, since n - 1 would wrap around for 0; the loop below therefore checks
  // that the text is not empty. The result runs from 0 to n - 1.
  const auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  SRMErrorTraits error;
  std::string out;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    std::wstring text = randomText(random, randomLength(random));
    // Some texts as they are; others with a NUL, a malformed unit or both at random places.
    for (int changes = static_cast<int>(below(4)); changes > 0 && !text.empty(); --changes) {
      text[below(text.size())] =
          static_cast<wchar_t>(kUnits[below(sizeof kUnits / sizeof kUnits[0])]);
    }
    const bool converts = fromUTF16ToUTF8(text, out, error);
    const CWideString value(text);
    const std::size_t nul = text.find(L'\0');
    std::string whole;
    // Only the answer is compared, not the encoded text: whole covers the text past a NUL, while
    // out ends there.
    EXPECT_EQ(converts, plainEncode(text, &whole));
    if (converts) {
      EXPECT_EQ(out, value.aString());
      // This goes by the text and not by out, as a text starting with a NUL gives an empty out but
      // an initialized value.
      EXPECT_EQ(value.initialized(), !text.empty());
    } else {
      EXPECT_EQ(out, "");
    }
    // Without a NUL both conversions see the same text, so success and result must agree, with
    // empty narrow text on both sides after a failure. With a malformed unit behind a NUL only
    // fromUTF16ToUTF8 fails, so nothing is compared then.
    if (nul == std::wstring::npos) {
      EXPECT_EQ(converts, value.initialized() || text.empty());
      EXPECT_EQ(out, value.aString());
    }
  }
  EXPECT_TRUE(error.isInformational());
  EXPECT_EQ(error.errorID(), 0u);
}

TEST(CWideStringConvert, ConvertsWhateverTheValueHolds) {
  SRMErrorTraits error;
  error.setMajor(7);
  // The value is const and its text has nothing to do with the arguments: convert works on what it
  // is given, and the last line checks that the value still holds its own text.
  const CWideString s("unrelated");
  std::string out = "old";
  EXPECT_TRUE(s.convert(L"", out, error));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(s.convert(L"\xE9", out, error));
  EXPECT_EQ(out, "\xC3\xA9");
  // As with fromUTF16ToUTF8, a failure empties the output and leaves the record at the 7 set
  // above.
  EXPECT_FALSE(s.convert(kBadUTF16, out, error));
  EXPECT_EQ(out, "");
  EXPECT_EQ(error.errorID(), 7u);
  EXPECT_TRUE(error.isMajor());
  EXPECT_EQ(s.aString(), "unrelated");
}

}  // namespace
