// The number readers' rules, for the other readers of the library that read a number in the
// middle of a text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/chars.h"

namespace srm_detail {

// strtoul of text[0, size), base 10, where unsigned long has 32 bits, taken as signed. Written
// out because the platform's strtoul works in 64 bits, which neither saturates nor negates
// alike.
template <typename Char>
std::int32_t readUnsigned32(const Char* text, std::size_t size) {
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

}  // namespace srm_detail
