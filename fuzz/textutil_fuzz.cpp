// The number readers, tests, escapers and case strings on arbitrary input: no crash, the
// 32-bit readers agree with the platform's strtoul brought down to 32 bits, and escaping can
// be undone.
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "srm/text.h"

namespace {

// Runs the text helpers on the same bytes in three shapes: as narrow text, as wide text with one
// unit per byte, and as raw memory taken for wide characters. The first two must agree with each
// other and with the small models here, which recompute a number or undo an escape. The raw shape
// can hold values that are no characters at all, so most of its calls have no expected result and
// only have to return.
void require(bool condition) {
  if (!condition) std::abort();
}

// strtoul where unsigned long has 32 bits, from the 64-bit one: a magnitude beyond 32 bits
// saturates whatever the sign.
int expectedATOI(const std::string& text) {
  const char* p = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // strtoul accepts a minus sign and negates in 64 bits, so the sign is noted here to recover the
  // magnitude. For "-4294967295" the magnitude is 0xFFFFFFFF, which still fits, and negating it in
  // 32 bits gives 1; "-4294967296" is one too large and gives -1.
  const bool negative = *p == '-';
  // strtoul sets errno only on failure, so an old ERANGE would otherwise be taken for this call's.
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return -1;
  const unsigned long magnitude = negative ? 0ul - value : value;
  if (magnitude > 0xFFFFFFFFul) return -1;
  const std::uint32_t result =
      negative ? 0u - static_cast<std::uint32_t>(magnitude) : static_cast<std::uint32_t>(magnitude);
  return static_cast<int>(result);
}

// Also checks the escaped form while undoing it: a bare quote, a trailing backslash or a backslash
// before any other character aborts.
std::string unescapeDoubleQuote(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      require(i < text.size() && (text[i] == '\\' || text[i] == '"'));
    } else {
      require(text[i] != '"');
    }
    out += text[i];
  }
  return out;
}

// Each escape is a backslash and two hex digits, so "\2a" turns back into '*'. A special character
// left bare aborts.
std::string unescapeADSI(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    require(c != '*' && c != '(' && c != ')' && c != '/');
    if (c == '\\') {
      require(i + 2 < text.size());
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::wstring wide;
  // Going through unsigned char keeps byte 0xE9 as 0x00E9 instead of a sign-extended value.
  for (const unsigned char c : text) wide += static_cast<wchar_t>(c);
  // Bytes that do not fill a whole wchar_t are dropped: with 4-byte units, 10 bytes give 2.
  std::wstring wide32(size / sizeof(wchar_t), L'\0');
  std::memcpy(&wide32[0], data, wide32.size() * sizeof(wchar_t));

  const int atoi = platformATOI(text);
  require(atoi == (text.empty() ? 0 : expectedATOI(text)));
  require(platformATOL(text) == atoi);
  // The C locale's wide white space and digits are the ASCII ones.
  require(platformWATOI(wide) == atoi && platformWATOL(wide) == atoi);
  require(platformWATOLL(wide) == platformATOLL(text));
  platformATOF(text);
  platformWATOF(wide);
  platformWATOI(wide32);
  platformWATOLL(wide32);
  platformWATOF(wide32);

  const bool numeric = platformStringIsNumeric(text);
  require(platformWStringIsNumeric(wide) == numeric);
  require(platformStringIsHexadecimal(text) == platformWStringIsHexadecimal(wide));
  platformWStringIsNumeric(wide32);
  platformWStringIsHexadecimal(wide32);
  platformStringIsAlphaNumeric(text);

  std::string quoted = text;
  require(escapeDoubleQuote(quoted));
  require(unescapeDoubleQuote(quoted) == text);
  std::string search = text;
  escapeADSIspecialChars(search);
  require(unescapeADSI(search) == text);
  std::wstring wideSearch = wide;
  escapeADSIspecialChars(wideSearch);
  std::wstring narrowSearch;
  for (const unsigned char c : search) narrowSearch += static_cast<wchar_t>(c);
  require(wideSearch == narrowSearch);
  std::wstring wide32Search = wide32;
  escapeADSIspecialChars(wide32Search);

  // The copy ends at the first NUL in the input, as does the comparison.
  char* copy = platformStringDuplicate(text.c_str());
  require(copy != nullptr && std::strcmp(copy, text.c_str()) == 0);
  // The case functions must hand back the pointer they were given, so the one free below is
  // enough.
  require(platformStringUpper(copy) == copy && platformStringLower(copy) == copy);
  std::free(copy);
  wchar_t* wideCopy = platformWStringDuplicate(wide32.c_str());
  require(wideCopy != nullptr);
  require(platformWStringUpper(wideCopy) == wideCopy && platformWStringLower(wideCopy) == wideCopy);
  std::free(wideCopy);

  CUpperCaseString upper(text);
  upper += text;
  // The original text must survive both the case change and the append.
  require(upper.original() == text + text);
  CLowerCaseWString lower(wide32);
  lower += wide32;
  require(lower.original() == wide32 + wide32);
  return 0;
}
