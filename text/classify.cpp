// Tests of what a string holds.
#include <cctype>
#include <string>

#include "srm/text.h"
#include "text/chars.h"

namespace {

using srm_detail::isDigit;
using srm_detail::isHexDigit;

// Accepts one optional sign followed by at least one decimal digit, with no spaces and no limit on
// size: "-12" passes, "1 2" does not, and a number too large for an int still does.
template <typename Char>
bool isNumeric(const std::basic_string<Char>& text) {
  std::size_t i = 0;
  if (!text.empty() && (text[0] == Char('+') || text[0] == Char('-'))) i = 1;
  // Catches both the empty text (0 == 0) and a sign alone (1 == 1).
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!isDigit(text[i])) return false;
  }
  return true;
}

// The 0x prefix is optional but needs a digit after it: "1F", "0x1F" and "0" pass, "0x" and "-1F"
// do not.
template <typename Char>
bool isHexadecimal(const std::basic_string<Char>& text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  if (text[0] == Char('0')) {
    if (text.size() == 1) return true;
    if (text[1] == Char('x') || text[1] == Char('X')) {
      i = 2;
      if (i == text.size()) return false;
    }
  }
  for (; i < text.size(); ++i) {
    if (!isHexDigit(text[i])) return false;
  }
  return true;
}

}  // namespace

bool platformStringIsNumeric(const std::string& text) { return isNumeric(text); }
bool platformWStringIsNumeric(const std::wstring& text) { return isNumeric(text); }
bool platformStringIsHexadecimal(const std::string& text) { return isHexadecimal(text); }
bool platformWStringIsHexadecimal(const std::wstring& text) { return isHexadecimal(text); }

// Printable characters pass as well as letters and digits, so "a b!" is accepted and a tab is
// refused.
bool platformStringIsAlphaNumeric(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte) && !std::isprint(byte)) return false;
  }
  return true;
}
