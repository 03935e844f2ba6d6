// Case-normalised strings and the conversions behind them.
#include <string>
#include <utility>

#include "srm/text.h"

namespace srm_detail {

// Sets and extends the two forms of a case string's CWideString directly: a case form may
// hold a wide text whose UTF-8 form did not convert, which set() would refuse.
class CaseForms {
 public:
  // Swaps instead of copying, so nothing here can throw, and the caller's strings are left holding
  // the old forms. Either form alone marks the value as initialized: a wide text whose UTF-8 form
  // is empty still counts.
  static void assign(CWideString& utf, std::string& narrow, std::wstring& wide) {
    utf.narrow_.swap(narrow);
    utf.wide_.swap(wide);
    utf.initialized_ = !utf.narrow_.empty() || !utf.wide_.empty();
  }

  // Reserves first, so that the appends cannot throw and the two forms never part.
  static void append(CWideString& utf, const std::string& narrow, const std::wstring& wide) {
    utf.narrow_.reserve(utf.narrow_.size() + narrow.size());
    utf.wide_.reserve(utf.wide_.size() + wide.size());
    utf.narrow_ += narrow;
    utf.wide_ += wide;
    // Appending two empty forms leaves the flag as it was, so a piece that did not convert never
    // turns an initialized value back.
    utf.initialized_ = utf.initialized_ || !narrow.empty() || !wide.empty();
  }
};

}  // namespace srm_detail

namespace {

using srm_detail::CaseForms;

// Changes case in the wide form and derives the UTF-8 form from the result, so both describe the
// same text. False means that the last step failed; wideOut then still holds the converted wide
// text. The outputs are cleared before in is read, so in must not be the same object as wideOut.
template <wchar_t* (*ChangeCase)(wchar_t*)>
bool wideCaseForms(const std::wstring& in, std::string& utf8Out, std::wstring& wideOut,
                   SRMErrorTraits& error) {
  utf8Out.clear();
  wideOut.clear();
  if (in.empty()) return true;
  wideOut.assign(in.c_str());  // up to the first NUL
  // The emptiness test covers a text that begins with NUL: nothing was taken from it, and the call
  // below then yields an empty UTF-8 form and true.
  if (!wideOut.empty()) ChangeCase(&wideOut[0]);
  return fromUTF16ToUTF8(wideOut, utf8Out, error);
}

// Goes through the wide form because case is changed by whole wide characters, not by the single
// bytes of a UTF-8 sequence. When the bytes do not convert, it returns false with both outputs
// empty. Here in must not be the same object as utf8Out.
template <wchar_t* (*ChangeCase)(wchar_t*)>
bool narrowCaseForms(const std::string& in, std::string& utf8Out, std::wstring& wideOut,
                     SRMErrorTraits& error) {
  utf8Out.clear();
  wideOut.clear();
  if (in.empty()) return true;
  const CWideString wide(in);
  // The empty text has already returned, so an uninitialized value can only mean a failed
  // conversion here.
  if (!wide.initialized()) return false;
  return wideCaseForms<ChangeCase>(wide.wString(), utf8Out, wideOut, error);
}

// Counts a null pointer as an empty text, which lets the pointer constructor and operators below
// take null.
template <typename Char>
std::size_t lengthOf(const Char* text) {
  return text == nullptr ? 0 : std::char_traits<Char>::length(text);
}

}  // namespace

bool strToUTFUpper(const std::string& in, std::string& utf8Out, std::wstring& wideOut,
                   SRMErrorTraits& error) {
  return narrowCaseForms<platformWStringUpper>(in, utf8Out, wideOut, error);
}

bool strToUTFLower(const std::string& in, std::string& utf8Out, std::wstring& wideOut,
                   SRMErrorTraits& error) {
  return narrowCaseForms<platformWStringLower>(in, utf8Out, wideOut, error);
}

bool wstrToUTFUpper(const std::wstring& in, std::string& utf8Out, std::wstring& wideOut,
                    SRMErrorTraits& error) {
  return wideCaseForms<platformWStringUpper>(in, utf8Out, wideOut, error);
}

bool wstrToUTFLower(const std::wstring& in, std::string& utf8Out, std::wstring& wideOut,
                    SRMErrorTraits& error) {
  return wideCaseForms<platformWStringLower>(in, utf8Out, wideOut, error);
}

// The conversion of each case string.
template <typename Derived>
struct CaseConversion;
// Selects the converter at compile time. The primary template has no body, so a case string type
// without its own specialization does not compile. The converter's input must match the string
// type: str functions for char, wstr functions for wchar_t.
template <>
struct CaseConversion<CUpperCaseString> {
  static constexpr auto convert = strToUTFUpper;
};
template <>
struct CaseConversion<CLowerCaseString> {
  static constexpr auto convert = strToUTFLower;
};
template <>
struct CaseConversion<CUpperCaseWString> {
  static constexpr auto convert = wstrToUTFUpper;
};
template <>
struct CaseConversion<CLowerCaseWString> {
  static constexpr auto convert = wstrToUTFLower;
};

template <typename Derived, typename Char>
CCaseString<Derived, Char>::CCaseString() = default;

template <typename Derived, typename Char>
CCaseString<Derived, Char>::CCaseString(const String& text) {
  assign(text.data(), text.size());
}

template <typename Derived, typename Char>
CCaseString<Derived, Char>::CCaseString(const Char* text) {
  assign(text, lengthOf(text));
}

// A NUL character counts as no text, so it gives an empty string rather than one holding a NUL.
template <typename Derived, typename Char>
CCaseString<Derived, Char>::CCaseString(Char c) {
  assign(&c, c == Char(0) ? 0 : 1);
}

// A copy carries a fresh error record of its own.
template <typename Derived, typename Char>
CCaseString<Derived, Char>::CCaseString(const CCaseString& other)
    : SRMErrorTraits(), original_(other.original_), utf_(other.utf_) {}

// Each value keeps its own error record.
template <typename Derived, typename Char>
CCaseString<Derived, Char>& CCaseString<Derived, Char>::operator=(const CCaseString& other) {
  original_ = other.original_;
  utf_ = other.utf_;
  return *this;
}

template <typename Derived, typename Char>
CCaseString<Derived, Char>::~CCaseString() = default;

// Does all work that can throw on local strings and only then swaps them in, so an exception
// leaves the old value whole.
template <typename Derived, typename Char>
void CCaseString<Derived, Char>::assign(const Char* text, std::size_t length) {
  // Must come before the copy below, since text may be null when length is 0.
  if (length == 0) {
    original_.clear();
    utf_.clear();
    return;
  }
  String taken(text, length);  // text may lie inside original_
  std::string narrow;
  std::wstring wide;
  // The result is not consulted: the original text is stored even when its case form could not be
  // made. For a narrow text that did not convert, both forms are empty and utf_ becomes
  // uninitialized.
  CaseConversion<Derived>::convert(taken, narrow, wide, *this);
  original_.swap(taken);
  CaseForms::assign(utf_, narrow, wide);
}

// Converts only the added piece and joins it to the forms already held, so the cost of conversion
// does not grow with the string. The cut at a NUL therefore applies to each piece: adding L"a\0b"
// to an upper-case L"x" gives an original of four characters and the wide form L"XA".
template <typename Derived, typename Char>
void CCaseString<Derived, Char>::append(const Char* text, std::size_t length) {
  if (length == 0) return;
  // A copy, because text may point into original_, whose buffer the reserve below can move.
  const String taken(text, length);
  std::string narrow;
  std::wstring wide;
  CaseConversion<Derived>::convert(taken, narrow, wide, *this);
  // Room is made before anything changes. The forms are then extended, which can throw only before
  // they change, and the last append already has its space, so original_ and utf_ grow together or
  // not at all.
  original_.reserve(original_.size() + taken.size());
  CaseForms::append(utf_, narrow, wide);
  original_ += taken;
}

template <typename Derived, typename Char>
Derived& CCaseString<Derived, Char>::operator=(const String& text) {
  assign(text.data(), text.size());
  return self();
}

template <typename Derived, typename Char>
Derived& CCaseString<Derived, Char>::operator=(const Char* text) {
  assign(text, lengthOf(text));
  return self();
}

template <typename Derived, typename Char>
Derived& CCaseString<Derived, Char>::operator=(Char c) {
  assign(&c, c == Char(0) ? 0 : 1);
  return self();
}

// Joins the forms the other string already holds, with no new conversion. Adding a string to
// itself works: an upper-case string made from "Ab" becomes "AbAb" with the form "ABAB".
template <typename Derived, typename Char>
Derived& CCaseString<Derived, Char>::operator+=(const Derived& other) {
  original_.reserve(original_.size() + other.original_.size());
  CaseForms::append(utf_, other.utf_.aString(), other.utf_.wString());
  original_ += other.original_;
  return self();
}

template <typename Derived, typename Char>
Derived& CCaseString<Derived, Char>::operator+=(const String& text) {
  append(text.data(), text.size());
  return self();
}

template <typename Derived, typename Char>
Derived& CCaseString<Derived, Char>::operator+=(const Char* text) {
  append(text, lengthOf(text));
  return self();
}

template <typename Derived, typename Char>
Derived& CCaseString<Derived, Char>::operator+=(Char c) {
  append(&c, c == Char(0) ? 0 : 1);
  return self();
}

template <typename Derived, typename Char>
Derived CCaseString<Derived, Char>::operator+(const Derived& other) const {
  // The cast is valid because each instantiated Derived is itself derived from this base. The sum
  // starts as a copy, so neither operand changes.
  Derived sum(static_cast<const Derived&>(*this));
  sum += other;
  return sum;
}

template <typename Derived, typename Char>
Derived CCaseString<Derived, Char>::operator+(const String& text) const {
  Derived sum(static_cast<const Derived&>(*this));
  sum += text;
  return sum;
}

template <typename Derived, typename Char>
Derived CCaseString<Derived, Char>::operator+(const Char* text) const {
  Derived sum(static_cast<const Derived&>(*this));
  sum += text;
  return sum;
}

template <typename Derived, typename Char>
Derived CCaseString<Derived, Char>::operator+(Char c) const {
  Derived sum(static_cast<const Derived&>(*this));
  sum += c;
  return sum;
}

// The member templates are defined in this source file, so these instantiations are what other
// sources link against. They must stay below the CaseConversion specializations, which assign and
// append use.
template class CCaseString<CUpperCaseString, char>;
template class CCaseString<CLowerCaseString, char>;
template class CCaseString<CUpperCaseWString, wchar_t>;
template class CCaseString<CLowerCaseWString, wchar_t>;

CUpperCaseString::~CUpperCaseString() = default;
CLowerCaseString::~CLowerCaseString() = default;
CUpperCaseWString::~CUpperCaseWString() = default;
CLowerCaseWString::~CLowerCaseWString() = default;
