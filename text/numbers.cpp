// Number readers.
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "srm/text.h"
#include "text/chars.h"

namespace {

using srm_detail::isDigit;
using srm_detail::isSpace;

// strtoul(text, nullptr, 10) where unsigned long has 32 bits, taken as signed. Written out
// because the platform's strtoul works in 64 bits, which neither saturates nor negates alike.
template <typename Char>
std::int32_t readUnsigned32(const std::basic_string<Char>& text) {
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < size && (text[i] == Char('+') || text[i] == Char('-'))) {
    negative = text[i] == Char('-');
    ++i;
  }
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < size && isDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - Char('0'));
    if (magnitude > 0xFFFFFFFFu) {
      overflow = true;
      break;
    }
  }
  const std::uint32_t value = static_cast<std::uint32_t>(magnitude);
  const std::uint32_t result = overflow ? 0xFFFFFFFFu : negative ? 0u - value : value;
  return static_cast<std::int32_t>(result);
}

}  // namespace

int platformATOI(const std::string& text) { return text.empty() ? 0 : readUnsigned32(text); }

long platformATOL(const std::string& text) { return platformATOI(text); }

std::int64_t platformATOLL(const std::string& text) {
  return text.empty() ? 0 : static_cast<std::int64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

double platformATOF(const std::string& text) {
  return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

int platformWATOI(const std::wstring& text) { return text.empty() ? 0 : readUnsigned32(text); }

long platformWATOL(const std::wstring& text) { return platformWATOI(text); }

std::int64_t platformWATOLL(const std::wstring& text) {
  return text.empty() ? 0 : static_cast<std::int64_t>(std::wcstoll(text.c_str(), nullptr, 10));
}

double platformWATOF(const std::wstring& text) {
  return text.empty() ? 0.0 : std::wcstod(text.c_str(), nullptr);
}
