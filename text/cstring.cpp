// Copies and in-place case conversion of NUL-terminated strings.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "srm/text.h"

namespace {

// The length leaves out the terminator, which is copied too: L"abc" has length 3 and takes four
// wchar_t. The caller owns the copy and releases it with free(). Returns null when there is no
// memory.
template <typename Char>
Char* duplicate(const Char* text, std::size_t length) {
  Char* copy = static_cast<Char*>(std::malloc((length + 1) * sizeof(Char)));
  if (copy != nullptr) std::memcpy(copy, text, (length + 1) * sizeof(Char));
  return copy;
}

// Replaces each character by exactly one other, so the text keeps its length and needs no extra
// room. The buffer must be writable and NUL-terminated.
template <typename Char, typename Convert>
Char* convertInPlace(Char* text, Convert convert) {
  if (text == nullptr) return nullptr;
  for (Char* p = text; *p != Char(0); ++p) *p = convert(*p);
  return text;
}

// The cast keeps bytes above 127 from reaching toupper as negative values, for which its behaviour
// is undefined.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
wchar_t upper(wchar_t c) {
  return static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
}
wchar_t lower(wchar_t c) {
  return static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
}

}  // namespace

char* platformStringDuplicate(const char* text) {
  return text == nullptr ? nullptr : duplicate(text, std::strlen(text));
}

wchar_t* platformWStringDuplicate(const wchar_t* text) {
  return text == nullptr ? nullptr : duplicate(text, std::wcslen(text));
}

// The lambda picks the char version; the overloaded name alone could not be deduced as a template
// argument.
char* platformStringUpper(char* text) {
  return convertInPlace(text, [](char c) { return upper(c); });
}

wchar_t* platformWStringUpper(wchar_t* text) {
  return convertInPlace(text, [](wchar_t c) { return upper(c); });
}

char* platformStringLower(char* text) {
  return convertInPlace(text, [](char c) { return lower(c); });
}

wchar_t* platformWStringLower(wchar_t* text) {
  return convertInPlace(text, [](wchar_t c) { return lower(c); });
}
