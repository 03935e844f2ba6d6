// Tests of the case-normalised strings and the case conversions.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "srm/text.h"

namespace {

// narrow and wide carry over from call to call, so the expectations also show that each call
// replaces both outputs instead of appending to them.
TEST(CaseConversions, GiveBothFormsOfTheCase) {
  SRMErrorTraits error;
  std::string narrow = "old";
  std::wstring wide = L"old";
  // The last character is U+00E9: two bytes in the narrow form, one unit in the wide one.
  EXPECT_TRUE(strToUTFUpper("abc \xC3\xA9", narrow, wide, error));
  EXPECT_EQ(narrow, "ABC \xC3\xA9");  // the C locale changes a to z only
  EXPECT_EQ(wide, L"ABC \xE9");
  EXPECT_TRUE(strToUTFLower("ABC", narrow, wide, error));
  EXPECT_EQ(narrow, "abc");
  EXPECT_EQ(wide, L"abc");
  // The hex escape ends at y, which is no hex digit, so this text is three characters: x, U+4E2D
  // and y.
  EXPECT_TRUE(wstrToUTFUpper(L"x\x4E2Dy", narrow, wide, error));
  EXPECT_EQ(narrow, "X\xE4\xB8\xADY");
  EXPECT_EQ(wide, L"X\x4E2DY");
  EXPECT_TRUE(wstrToUTFLower(L"XY", narrow, wide, error));
  EXPECT_EQ(narrow, "xy");
  EXPECT_EQ(wide, L"xy");
  // An empty text converts successfully and must clear the "xy" left by the call before.
  EXPECT_TRUE(strToUTFUpper("", narrow, wide, error));
  EXPECT_EQ(narrow, "");
  EXPECT_EQ(wide, L"");
  EXPECT_TRUE(wstrToUTFLower(L"", narrow, wide, error));
  EXPECT_TRUE(error.isInformational());
  EXPECT_EQ(error.errorID(), 0u);
}

TEST(CaseConversions, StopAtAWideNul) {
  SRMErrorTraits error;
  std::string narrow;
  std::wstring wide;
  // The length 5 is needed: built from the literal alone, the string would end at the NUL and
  // never hold "cd".
  EXPECT_TRUE(wstrToUTFUpper(std::wstring(L"ab\0cd", 5), narrow, wide, error));
  EXPECT_EQ(narrow, "AB");
  EXPECT_EQ(wide, L"AB");
}

TEST(CaseConversions, ReportTextThatDoesNotConvert) {
  SRMErrorTraits error;
  std::string narrow = "old";
  std::wstring wide = L"old";
  // The byte 0xFF occurs nowhere in UTF-8. Both outputs are emptied, so not even the convertible
  // "ab" in front of it is left.
  EXPECT_FALSE(strToUTFUpper("ab\xFF", narrow, wide, error));
  EXPECT_EQ(narrow, "");
  EXPECT_EQ(wide, L"");
  // A low surrogate with no high surrogate before it has no UTF-8 form, so only the narrow output
  // is emptied. Failure is told by the return value alone, as the record's number stays 0.
  EXPECT_FALSE(wstrToUTFUpper(std::wstring{L'a', wchar_t(0xDC00)}, narrow, wide, error));
  EXPECT_EQ(narrow, "");
  EXPECT_EQ(wide, (std::wstring{L'A', wchar_t(0xDC00)})) << "the wide case form is kept";
  EXPECT_EQ(error.errorID(), 0u);
}

TEST(CaseConversions, FollowTheCurrentLocale) {
  // A setlocale call that fails leaves the locale as it was, so the skipped test has nothing to
  // restore.
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  SRMErrorTraits error;
  std::string narrow;
  std::wstring wide;
  EXPECT_TRUE(strToUTFUpper("stra\u00DFe \u0436", narrow, wide, error));
  EXPECT_EQ(narrow, "STRA\u00DFE \u0416");  // no upper-case form of sharp s
  // These bytes are U+00C9 and U+0391, which become U+00E9 and U+03B1; under the C locale they
  // would stay as they are.
  EXPECT_TRUE(strToUTFLower("\xC3\x89\xCE\x91", narrow, wide, error));
  EXPECT_EQ(narrow, "\xC3\xA9\xCE\xB1");
  // The locale belongs to the whole process: left at C.UTF-8, it would reach later tests in the
  // same run that expect only a to z to change.
  std::setlocale(LC_ALL, "C");
}

TEST(CUpperCaseString, KeepsTheOriginalBesideItsUpperCase) {
  const CUpperCaseString s("abc");
  EXPECT_EQ(s.original(), "abc");
  EXPECT_EQ(s.upper(), "ABC");
  EXPECT_EQ(s.utf().aString(), "ABC");
  EXPECT_EQ(s.utf().wString(), L"ABC");
  // utf() holds the case form in both encodings, not the original, and counts as initialized once
  // there is text in it.
  EXPECT_TRUE(s.utf().initialized());

  const CUpperCaseString fromString(std::string("x\xC3\xA9y"));
  EXPECT_EQ(fromString.original(), "x\xC3\xA9y");
  EXPECT_EQ(fromString.upper(), "X\xC3\xA9Y");
  const CUpperCaseString fromChar('q');
  EXPECT_EQ(fromChar.original(), "q");
  EXPECT_EQ(fromChar.upper(), "Q");
  const CUpperCaseString empty;
  EXPECT_EQ(empty.original(), "");
  EXPECT_EQ(empty.upper(), "");
  EXPECT_FALSE(empty.utf().initialized());
}

TEST(CUpperCaseString, EmptyTextsEmptyOnAssignmentAndChangeNothingAppended) {
  // Giving the null a pointer type keeps these cases apart from the ones with '\0', which pass a
  // char.
  const char* const kNull = nullptr;
  CUpperCaseString s("abc");
  // A NUL character counts as empty text; stored as a character it would give a string of length
  // 1, which differs from "".
  s = '\0';
  EXPECT_EQ(s.original(), "");
  EXPECT_EQ(s.upper(), "");
  EXPECT_EQ(s.utf().wString(), L"");
  EXPECT_FALSE(s.utf().initialized());
  // The value is filled again before the next empty assignment, which would otherwise have nothing
  // to clear.
  s = "abc";
  s = kNull;
  EXPECT_EQ(s.original(), "");
  EXPECT_EQ(s.upper(), "");
  s = "abc";
  s = std::string();
  EXPECT_EQ(s.original(), "");
  s = "";
  EXPECT_EQ(s.original(), "");
  EXPECT_EQ(CUpperCaseString(kNull).original(), "");
  EXPECT_EQ(CUpperCaseString('\0').original(), "");

  s = "ab";
  s += '\0';
  s += kNull;
  s += "";
  s += std::string();
  s += CUpperCaseString();
  EXPECT_EQ(s.original(), "ab");
  EXPECT_EQ(s.upper(), "AB");
  EXPECT_EQ(s.utf().wString(), L"AB");
}

TEST(CUpperCaseString, AppendsBothForms) {
  CUpperCaseString s("ab");
  s += "cd";
  EXPECT_EQ(s.original(), "abcd");
  EXPECT_EQ(s.upper(), "ABCD");
  s += CUpperCaseString("ef");
  EXPECT_EQ(s.original(), "abcdef");
  EXPECT_EQ(s.upper(), "ABCDEF");
  s += std::string("g");
  s += 'h';
  EXPECT_EQ(s.original(), "abcdefgh");
  EXPECT_EQ(s.upper(), "ABCDEFGH");
  EXPECT_EQ(s.utf().wString(), L"ABCDEFGH");
  // The value is source and target at once: its 8 characters must be appended exactly once, giving
  // 16 in both forms.
  s += s;
  EXPECT_EQ(s.original(), "abcdefghabcdefgh");
  EXPECT_EQ(s.utf().wString(), L"ABCDEFGHABCDEFGH");
  const std::string& own = s.original();
  // If own refers to storage inside s, emptying s before reading the argument would lose the text.
  s = own;  // assigned from its own original
  EXPECT_EQ(s.original(), "abcdefghabcdefgh");
  EXPECT_EQ(s.upper(), "ABCDEFGHABCDEFGH");
}

TEST(CUpperCaseString, PlusLeavesTheLeftOperandAlone) {
  const CUpperCaseString x("ab");
  const CUpperCaseString y("cd");
  const CUpperCaseString first = x + y;
  // Had the first sum changed x to "abcd", this one would give "abcdcd".
  const CUpperCaseString second = x + y;
  EXPECT_EQ(x.original(), "ab");
  EXPECT_EQ(x.upper(), "AB");
  EXPECT_EQ(first.original(), "abcd");
  EXPECT_EQ(first.upper(), "ABCD");
  EXPECT_EQ(second.original(), first.original());
  EXPECT_EQ(second.upper(), first.upper());
  EXPECT_EQ((x + "z").upper(), "ABZ");
  EXPECT_EQ((x + std::string("z")).upper(), "ABZ");
  EXPECT_EQ((x + 'z').original(), "abz");
}

TEST(CUpperCaseString, EachValueKeepsAnErrorRecordOfItsOwn) {
  CUpperCaseString s("abc");
  EXPECT_TRUE(s.isInformational());
  s.srmErrorTraits().setMajor(12);
  EXPECT_EQ(s.errorID(), 12u);
  // The class derives from SRMErrorTraits, and the accessor returns that base part of the same
  // object, so a number set through it shows in s.errorID().
  EXPECT_EQ(&s.srmErrorTraits(), static_cast<SRMErrorTraits*>(&s));

  const CUpperCaseString copy(s);
  EXPECT_EQ(copy.original(), "abc");
  EXPECT_EQ(copy.errorID(), 0u) << "a copy starts with no error";

  CUpperCaseString other("xyz");
  other.setMinor(5);
  // Assignment differs from copying: it brings over the text, but neither takes the 12 of s nor
  // resets the 5 already in other.
  other = s;
  EXPECT_EQ(other.original(), "abc");
  EXPECT_EQ(other.upper(), "ABC");
  EXPECT_EQ(other.errorID(), 5u) << "assignment keeps each value's own record";
  EXPECT_TRUE(other.isMinor());
  // A sum is a new value, so its record starts at 0 although the left operand holds 12.
  EXPECT_EQ((s + "d").errorID(), 0u);
  s = "def";
  EXPECT_EQ(s.errorID(), 12u) << "the conversions never write the record";
}

TEST(CUpperCaseString, TakesTextThatIsNotUTF8) {
  CUpperCaseString s("ab\xFF");
  EXPECT_EQ(s.original(), "ab\xFF");
  EXPECT_EQ(s.upper(), "");
  EXPECT_EQ(s.utf().wString(), L"");
  // Only the appended piece is converted, so the case form becomes "CD" while the original holds
  // all five bytes. After a failed conversion the two no longer match in length.
  s += "cd";
  // The literal is split because c and d are hex digits and would otherwise be read as part of the
  // \xFF escape.
  EXPECT_EQ(s.original(), std::string("ab\xFF") + "cd");
  EXPECT_EQ(s.upper(), "CD");
  EXPECT_EQ(s.errorID(), 0u);
}

TEST(CLowerCaseString, KeepsTheOriginalBesideItsLowerCase) {
  CLowerCaseString s("AbC");
  EXPECT_EQ(s.original(), "AbC");
  EXPECT_EQ(s.lower(), "abc");
  EXPECT_EQ(s.utf().wString(), L"abc");
  s += "D";
  s += CLowerCaseString('E');
  EXPECT_EQ(s.original(), "AbCDE");
  EXPECT_EQ(s.lower(), "abcde");
  const CLowerCaseString sum = s + std::string("F");
  EXPECT_EQ(sum.lower(), "abcdef");
  EXPECT_EQ(s.lower(), "abcde");
  s = '\0';
  EXPECT_EQ(s.original(), "");
  EXPECT_EQ(s.lower(), "");
}

TEST(CUpperCaseWString, KeepsTheWideOriginalBesideItsUpperCase) {
  CUpperCaseWString s(L"ab\x4E2D");
  EXPECT_EQ(s.original(), L"ab\x4E2D");
  EXPECT_EQ(s.upper(), L"AB\x4E2D");
  EXPECT_EQ(s.utf().aString(), "AB\xE4\xB8\xAD");
  s += L"c";
  s += L'd';
  s += std::wstring(L"e");
  s += CUpperCaseWString(L"f");
  EXPECT_EQ(s.original(), L"ab\u4E2Dcdef");
  EXPECT_EQ(s.upper(), L"AB\u4E2DCDEF");
  EXPECT_EQ(s.utf().aString(), "AB\u4E2DCDEF");
  const wchar_t* const kNull = nullptr;
  s += kNull;
  s += L'\0';
  EXPECT_EQ(s.original(), L"ab\u4E2Dcdef");
  s = kNull;
  EXPECT_EQ(s.original(), L"");
  EXPECT_EQ(s.upper(), L"");
}

TEST(CUpperCaseWString, AWideNulEndsTheCaseFormButNotTheOriginal) {
  const std::wstring text(L"ab\0cd", 5);
  CUpperCaseWString s(text);
  EXPECT_EQ(s.original(), text);
  EXPECT_EQ(s.upper(), L"AB");
  EXPECT_EQ(s.utf().aString(), "AB");
  // Each piece is converted on its own up to its first NUL: "AB" from the first and "E" from this
  // one join to "ABE", while the original keeps all eight units.
  s += std::wstring(L"e\0f", 3);
  EXPECT_EQ(s.original(), text + std::wstring(L"e\0f", 3));
  EXPECT_EQ(s.upper(), L"ABE");
}

TEST(CUpperCaseWString, KeepsTheWideCaseFormOfTextThatIsNotUTF16) {
  const std::wstring text{L'a', wchar_t(0xD800)};
  // The unpaired high surrogate has no UTF-8 form, so the narrow side is empty while the wide side
  // still gets its upper case. The narrow classes lose both sides on bad input.
  CUpperCaseWString s(text);
  EXPECT_EQ(s.original(), text);
  EXPECT_EQ(s.upper(), (std::wstring{L'A', wchar_t(0xD800)}));
  EXPECT_EQ(s.utf().aString(), "");
}

TEST(CLowerCaseWString, KeepsTheWideOriginalBesideItsLowerCase) {
  const CLowerCaseWString s(L"XyZ");
  EXPECT_EQ(s.original(), L"XyZ");
  EXPECT_EQ(s.lower(), L"xyz");
  EXPECT_EQ(s.utf().aString(), "xyz");
  const CLowerCaseWString sum = s + L'W';
  EXPECT_EQ(sum.original(), L"XyZW");
  EXPECT_EQ(sum.lower(), L"xyzw");
  EXPECT_EQ(s.lower(), L"xyz");
  CLowerCaseWString copy(sum);
  // The target holds the longer "xyzw" before this, so a leftover w would show.
  copy = s;
  EXPECT_EQ(copy.lower(), L"xyz");
}

}  // namespace
