// Numbers and switches as the host's files write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace srmhost {

// A decimal number of 0 to 2^32-1 and nothing else: no sign, no blank, no value beyond 32 bits
// wrapped into a small one.
std::optional<std::uint32_t> parseDecimal32(const std::string& text);
// The same for octal digits ("0640" and "640" alike).
std::optional<std::uint32_t> parseOctal32(const std::string& text);

// "yes", "true" or "1" is true, "no", "false" or "0" false, in any case; other text is null.
std::optional<bool> parseYesNo(const std::string& text);

}  // namespace srmhost
