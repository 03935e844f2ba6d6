// Escaping for double-quoted strings and directory searches.
#include <string>

#include "srm/text.h"

namespace {

template <typename Char>
bool isSearchSpecial(Char c) {
  return c == Char('\\') || c == Char('*') || c == Char('(') || c == Char(')') || c == Char('/');
}

template <typename Char>
void escapeADSI(std::basic_string<Char>& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t specials = 0;
  for (const Char c : text) {
    if (isSearchSpecial(c)) ++specials;
  }
  if (specials == 0) return;
  std::basic_string<Char> escaped;
  escaped.reserve(text.size() + 2 * specials);
  for (const Char c : text) {
    if (isSearchSpecial(c)) {
      escaped += Char('\\');
      escaped += Char(kHex[c >> 4]);
      escaped += Char(kHex[c & 0xF]);
    } else {
      escaped += c;
    }
  }
  text.swap(escaped);
}

}  // namespace

bool escapeDoubleQuote(std::string& text) {
  // One pass gives what doubling every backslash and then escaping every quote gives: the
  // backslashes put before quotes are never doubled.
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  text.swap(escaped);
  return true;
}

void escapeADSIspecialChars(std::string& text) { escapeADSI(text); }
void escapeADSIspecialChars(std::wstring& text) { escapeADSI(text); }
