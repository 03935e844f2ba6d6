#include "datetime/fieldvalue.h"

namespace srm::datetime {

// Replaced by platformWATOI once the text subsystem lands.
int wideFieldValue(const std::wstring& text, std::size_t pos) {
  const ScannedNumber s = scanNumber(text, pos);
  std::uint32_t value = static_cast<std::uint32_t>(s.magnitude);
  if (s.negative) value = 0u - value;
  return static_cast<int>(value);
}

}  // namespace srm::datetime
