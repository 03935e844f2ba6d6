#include "datetime/fieldvalue.h"

#include <cstdint>
#include <limits>

namespace srm::datetime {
namespace {

constexpr std::uint64_t kMaxMagnitude = 0xFFFFFFFFu;

struct Scanned {
  bool negative = false;
  std::uint64_t magnitude = 0;  // saturated at kMaxMagnitude
};

template <typename Ch>
Scanned scan(const std::basic_string<Ch>& text, std::size_t pos) {
  Scanned result;
  const std::size_t size = text.size();
  while (pos < size && isFieldSpace(text[pos])) ++pos;
  if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
    result.negative = text[pos] == '-';
    ++pos;
  }
  for (; pos < size && isFieldDigit(text[pos]); ++pos) {
    const std::uint64_t next = result.magnitude * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    result.magnitude = next > kMaxMagnitude ? kMaxMagnitude : next;
  }
  return result;
}

}  // namespace

int narrowFieldValue(const std::string& text, std::size_t pos) {
  const Scanned s = scan(text, pos);
  constexpr std::int64_t kMin = std::numeric_limits<int>::min();
  constexpr std::int64_t kMax = std::numeric_limits<int>::max();
  const std::int64_t value = s.negative ? -static_cast<std::int64_t>(s.magnitude)
                                        : static_cast<std::int64_t>(s.magnitude);
  return static_cast<int>(value < kMin ? kMin : (value > kMax ? kMax : value));
}

// Replaced by platformWATOI once the text subsystem lands.
int wideFieldValue(const std::wstring& text, std::size_t pos) {
  const Scanned s = scan(text, pos);
  std::uint32_t value = static_cast<std::uint32_t>(s.magnitude);
  if (s.negative) value = 0u - value;
  return static_cast<int>(value);
}

}  // namespace srm::datetime
