#include "dumpfiles/names.h"

#include <limits>

namespace srm_detail {
namespace {

// The id after "<tag>_" at the first tag of the name, up to the terminator; an empty id when
// the name does not go on that way or the text there is not a number.
ParsedId parseIdAfter(std::string_view name, std::string_view tag, char terminator) {
  ParsedId parsed;
  const std::size_t at = name.find(tag);
  if (at == std::string_view::npos ||
      name.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return parsed;
  }
  const std::size_t start = at + tag.size() + 1;
  parsed.start = static_cast<int>(start);
  if (start > name.size() || name[start - 1] != '_') return parsed;
  const std::size_t end = name.find(terminator, start);
  if (end == std::string_view::npos) return parsed;
  const std::string_view id = name.substr(start, end - start);
  if (!dumpFileIdNumber(id)) return parsed;
  parsed.length = static_cast<int>(id.size());
  parsed.id.assign(id);
  return parsed;
}

}  // namespace

ParsedId parseDumpFileJobId(std::string_view name) {
  const std::size_t discovery = name.find("DISCOVERY");
  const bool isDiscovery = discovery != std::string_view::npos && discovery > 0;
  return parseIdAfter(name, "JOB", isDiscovery ? '.' : '_');
}

ParsedId parseDumpFileItrId(std::string_view name) { return parseIdAfter(name, "ITR", '.'); }

std::optional<std::int64_t> dumpFileIdNumber(std::string_view id) {
  const bool negative = !id.empty() && id.front() == '-';
  if (negative) id.remove_prefix(1);
  if (id.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range holds the magnitude of every int64 value.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

}  // namespace srm_detail
