// Text: a string held in UTF-8 and UTF-16 at once, strings that keep an upper- or lower-case
// twin, and small text and number utilities.
//
// Wide text is std::wstring holding UTF-16 code units, one per wchar_t, with characters above
// U+FFFF as surrogate pairs; a wchar_t above 0xFFFF (what L"..." literals hold here) is taken
// as that code point when converted. Malformed text (invalid or overlong UTF-8, a truncated
// sequence, a lone surrogate, a value above U+10FFFF) never converts in part: the conversion
// fails as each operation says. Values belong to one thread at a time; the free functions keep
// no state.
#pragma once

#include <cstdint>
#include <string>

#include "srm/diagnostics.h"
#include "srm/export.h"

namespace srm_detail {
class CaseForms;  // writes the two forms of a case-normalised string's CWideString
}

// One text in UTF-8 (the narrow form) and UTF-16 (the wide form). Whichever form the caller
// gives is kept as given and the other is derived from it at once. initialized() answers
// whether the value holds a non-empty text whose two forms were both made.
class SRM_API CWideString {
 public:
  // Thrown by value by += and + when the appended text does not convert.
  enum WSConcatenateExceptions_e { WSConversionFailed = 1 };

  CWideString();
  // Each starts empty and calls set(); a failed conversion is not reported.
  CWideString(const std::string& narrow);
  CWideString(const std::wstring& wide);
  CWideString(const CWideString& other);
  ~CWideString();

  CWideString& operator=(const CWideString& other);
  // Each calls set() and drops its answer.
  CWideString& operator=(const std::string& narrow);
  CWideString& operator=(const std::wstring& wide);

  // An empty text empties the value and answers true. Otherwise the value keeps the text and
  // derives the other form. When the narrow text is not UTF-8 the answer is false and the value
  // is not initialized, but keeps the narrow text, with an empty wide form. The wide text is
  // converted up to its first NUL; when it does not convert the answer is false and the value
  // is empty.
  bool set(const std::string& narrow);
  bool set(const std::wstring& wide);

  bool initialized() const { return initialized_; }
  const std::string& aString() const { return narrow_; }
  const std::wstring& wString() const { return wide_; }
  const std::wstring& utf16String() const { return wide_; }
  // Both forms empty, not initialized.
  void clear();

  // Values are equal when their wide forms are; a string argument is first made into a
  // CWideString, so one that does not convert compares as what its failed set() left.
  bool operator==(const CWideString& other) const;
  bool operator==(const std::string& narrow) const;
  bool operator==(const std::wstring& wide) const;
  bool operator!=(const CWideString& other) const { return !(*this == other); }
  bool operator!=(const std::string& narrow) const { return !(*this == narrow); }
  bool operator!=(const std::wstring& wide) const { return !(*this == wide); }

  // Appends both forms. A value that is not initialized takes the text as set() would; an
  // empty text or a value that is not initialized appended changes nothing. A text that does
  // not convert throws WSConversionFailed and leaves this value unchanged (or, when it was not
  // initialized, as the failed set() left it).
  CWideString& operator+=(const CWideString& other);
  CWideString& operator+=(const std::string& narrow);
  CWideString& operator+=(const std::wstring& wide);
  CWideString operator+(const CWideString& other) const;
  CWideString operator+(const std::string& narrow) const;
  CWideString operator+(const std::wstring& wide) const;

  // The UTF-8 form of in as fromUTF16ToUTF8 makes it, whatever this value holds.
  bool convert(const std::wstring& in, std::string& out, SRMErrorTraits& error) const;

 private:
  friend class srm_detail::CaseForms;

  void initialize();
  void wideClear();
  template <typename Text>
  CWideString& append(const Text& text);

  std::string narrow_;
  std::wstring wide_;
  bool initialized_;
};

// Converts the whole of in, NULs included, by the system's converter, and keeps in out the
// UTF-8 form up to the first NUL. So text after a NUL is still converted: when it does not
// convert, the answer is false with out empty, where CWideString::set stops at the first NUL
// and looks no further. An empty in answers true. error is not written.
SRM_API bool fromUTF16ToUTF8(const std::wstring& in, std::string& out, SRMErrorTraits& error);

// ---- Number readers ---------------------------------------------------------------------
//
// An empty string reads as 0. The 32-bit readers read as strtoul(text, nullptr, 10) does where
// unsigned long has 32 bits: leading white space, an optional sign, decimal digits up to the
// first other character; "-" negates in unsigned 32-bit arithmetic, a magnitude above
// 4294967295 gives 4294967295 whatever the sign, and the result is taken as signed. So "-5"
// reads -5, "3000000000" -1294967296 and "4294967296" -1. The 64-bit readers read white space,
// a sign and digits, saturating at the limits; the floating-point readers read as strtod.
// Text without a leading number reads as 0. A NUL ends the text.

SRM_API int platformATOI(const std::string& text);
SRM_API long platformATOL(const std::string& text);  // a 32-bit value
SRM_API std::int64_t platformATOLL(const std::string& text);
SRM_API double platformATOF(const std::string& text);
SRM_API int platformWATOI(const std::wstring& text);
SRM_API long platformWATOL(const std::wstring& text);  // a 32-bit value
SRM_API std::int64_t platformWATOLL(const std::wstring& text);
SRM_API double platformWATOF(const std::wstring& text);

// ---- Character tests ----------------------------------------------------------------------
//
// An empty string passes none. Characters are classified as unsigned values.

// An optional "+" or "-" and one or more digits 0 to 9, nothing else.
SRM_API bool platformStringIsNumeric(const std::string& text);
SRM_API bool platformWStringIsNumeric(const std::wstring& text);
// One or more hexadecimal digits, optionally after "0x" or "0X"; "0" alone passes, "0x" alone
// fails, no sign.
SRM_API bool platformStringIsHexadecimal(const std::string& text);
SRM_API bool platformWStringIsHexadecimal(const std::wstring& text);
// Every character alphanumeric or printable under the current locale: in the C locale, space
// to tilde.
SRM_API bool platformStringIsAlphaNumeric(const std::string& text);

// ---- C strings ----------------------------------------------------------------------------

// A copy to release with free(); null for a null text or when memory runs out.
SRM_API char* platformStringDuplicate(const char* text);
SRM_API wchar_t* platformWStringDuplicate(const wchar_t* text);
// Case conversion in place under the current C locale (in the C locale only a to z and A to
// Z change); each returns text, a null text as null.
SRM_API char* platformStringUpper(char* text);
SRM_API wchar_t* platformWStringUpper(wchar_t* text);
SRM_API char* platformStringLower(char* text);
SRM_API wchar_t* platformWStringLower(wchar_t* text);

// ---- Escaping -----------------------------------------------------------------------------

// For a double-quoted string: each backslash doubled, then each double quote preceded by a
// backslash. Answers true.
SRM_API bool escapeDoubleQuote(std::string& text);
// For a directory search: backslash, asterisk, parentheses and slash become \5c, \2a, \28,
// \29 and \2f; every other character, NUL included, stays.
SRM_API void escapeADSIspecialChars(std::string& text);
SRM_API void escapeADSIspecialChars(std::wstring& text);

// ---- Case-normalised strings --------------------------------------------------------------
//
// The case form of a text in UTF-8 and UTF-16: the input copied up to its first NUL,
// converted by platformWStringUpper (or Lower) and made UTF-8 by fromUTF16ToUTF8. Both outputs
// are replaced; an empty input answers true with both empty. Narrow input is read as UTF-8.
// The answer is false when the input does not convert; the outputs then hold what converted:
// nothing for narrow input, the wide case form alone for wide input. error is not written.

SRM_API bool strToUTFUpper(const std::string& in, std::string& utf8Out, std::wstring& wideOut,
                           SRMErrorTraits& error);
SRM_API bool strToUTFLower(const std::string& in, std::string& utf8Out, std::wstring& wideOut,
                           SRMErrorTraits& error);
SRM_API bool wstrToUTFUpper(const std::wstring& in, std::string& utf8Out, std::wstring& wideOut,
                            SRMErrorTraits& error);
SRM_API bool wstrToUTFLower(const std::wstring& in, std::string& utf8Out, std::wstring& wideOut,
                            SRMErrorTraits& error);

// A text kept as given beside its case form, so that names compare case-insensitively and
// still show their spelling. Every change of the original changes the case form in the same
// step. An empty text (an empty string, a null pointer, the character 0) assigned empties the
// value; appended it changes nothing. A text that does not convert is still taken, with the
// case form that converted (see the functions above). Each value is also an error record of
// its own: a copy starts with a fresh one, and assignment leaves each value's record alone.
// utf() answers initialized() true while it holds text.
// Derived names the class and its conversion.
template <typename Derived, typename Char>
class SRM_API CCaseString : public SRMErrorTraits {
 public:
  using String = std::basic_string<Char>;

  CCaseString();
  CCaseString(const String& text);
  CCaseString(const Char* text);
  CCaseString(Char c);
  CCaseString(const CCaseString& other);
  CCaseString& operator=(const CCaseString& other);
  ~CCaseString() override;

  Derived& operator=(const String& text);
  Derived& operator=(const Char* text);
  Derived& operator=(Char c);
  Derived& operator+=(const Derived& other);
  Derived& operator+=(const String& text);
  Derived& operator+=(const Char* text);
  Derived& operator+=(Char c);
  Derived operator+(const Derived& other) const;
  Derived operator+(const String& text) const;
  Derived operator+(const Char* text) const;
  Derived operator+(Char c) const;

  const String& original() const { return original_; }
  const CWideString& utf() const { return utf_; }
  SRMErrorTraits& srmErrorTraits() const { return const_cast<CCaseString&>(*this); }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  void assign(const Char* text, std::size_t length);
  void append(const Char* text, std::size_t length);

  String original_;
  CWideString utf_;
};

class SRM_API CUpperCaseString : public CCaseString<CUpperCaseString, char> {
 public:
  using CCaseString::CCaseString;
  using CCaseString::operator=;
  ~CUpperCaseString() override;
  const std::string& upper() const { return utf().aString(); }
};

class SRM_API CLowerCaseString : public CCaseString<CLowerCaseString, char> {
 public:
  using CCaseString::CCaseString;
  using CCaseString::operator=;
  ~CLowerCaseString() override;
  const std::string& lower() const { return utf().aString(); }
};

class SRM_API CUpperCaseWString : public CCaseString<CUpperCaseWString, wchar_t> {
 public:
  using CCaseString::CCaseString;
  using CCaseString::operator=;
  ~CUpperCaseWString() override;
  const std::wstring& upper() const { return utf().wString(); }
};

class SRM_API CLowerCaseWString : public CCaseString<CLowerCaseWString, wchar_t> {
 public:
  using CCaseString::CCaseString;
  using CCaseString::operator=;
  ~CLowerCaseWString() override;
  const std::wstring& lower() const { return utf().wString(); }
};
