// Number readers.
#include "text/numbers.h"

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "srm/text.h"

namespace {

// Values above the signed range wrap: "3000000000" gives -1294967296. Past 32 bits the result is
// -1, whatever the sign.
template <typename Char>
std::int32_t readUnsigned32(const std::basic_string<Char>& text) {
  return srm_detail::readUnsigned32(text.data(), text.size());
}

}  // namespace

int platformATOI(const std::string& text) { return text.empty() ? 0 : readUnsigned32(text); }

// Reads through the int version, so the result keeps to 32 bits even where long is wider.
long platformATOL(const std::string& text) { return platformATOI(text); }

// Reads in a full 64 bits and, unlike the readers above, stops at the nearest limit on overflow.
std::int64_t platformATOLL(const std::string& text) {
  return text.empty() ? 0 : static_cast<std::int64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

// The decimal point is that of the current C locale.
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
