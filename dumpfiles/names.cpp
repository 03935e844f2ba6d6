// The grammar of dump-file names: the ids in them and the parts of a whole or temporary name.
#include "dumpfiles/names.h"

#include <algorithm>
#include <limits>

#include "srm/dumpfiles.h"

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

std::string dumpFileTemporaryName(std::string_view name, std::string_view token) {
  std::string temporary;
  temporary.reserve(name.size() + token.size() + 6);
  temporary += '.';
  temporary += name;
  temporary += '.';
  temporary += token;
  temporary += ".tmp";
  return temporary;
}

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

namespace {

bool consume(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The text up to the first '_' (or the end), taken off text.
std::string_view takeField(std::string_view& text) {
  const std::size_t end = std::min(text.find('_'), text.size());
  const std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  return field;
}

}  // namespace

bool parseDumpFileName(const std::string& name, DumpFileName& parts) {
  std::string_view rest(name);
  DumpFileName parsed;
  constexpr std::string_view kFailed = ".failed";
  constexpr std::string_view kText = ".txt";
  if (rest.size() > kFailed.size() && rest.substr(rest.size() - kFailed.size()) == kFailed) {
    parsed.failed = true;
    rest.remove_suffix(kFailed.size());
  }
  if (rest.size() <= kText.size() || rest.substr(rest.size() - kText.size()) != kText) {
    return false;
  }
  rest.remove_suffix(kText.size());

  const std::size_t sc = rest.find("_SC_");
  if (sc == 0 || sc == std::string_view::npos) return false;
  parsed.beginName.assign(rest.substr(0, sc));
  rest.remove_prefix(sc + 4);
  const auto subclient = srm_detail::dumpFileIdNumber(takeField(rest));
  if (!subclient || *subclient < 0 || *subclient > 0xFFFFFFFF) return false;
  parsed.subclientId = static_cast<unsigned long>(*subclient);

  const bool discovery = consume(rest, "_DISCOVERY_JOB_");
  if (!discovery && !consume(rest, "_JOB_")) return false;
  const auto job = srm_detail::dumpFileIdNumber(takeField(rest));
  if (!job) return false;
  parsed.jobId = *job;
  if (!discovery) {
    if (!consume(rest, "_ITR_")) return false;
    parsed.itrId = srm_detail::dumpFileIdNumber(rest);
    if (!parsed.itrId) return false;
  } else if (!rest.empty()) {
    return false;
  }
  parts = std::move(parsed);
  return true;
}

bool parseDumpFileTemporaryName(const std::string& name, DumpFileName& parts) {
  std::string_view rest(name);
  constexpr std::string_view kTemporary = ".tmp";
  if (!consume(rest, ".") || rest.size() <= kTemporary.size() ||
      rest.substr(rest.size() - kTemporary.size()) != kTemporary) {
    return false;
  }
  rest.remove_suffix(kTemporary.size());
  // The token has digits and dots only, so the dump file's name ends at the last ".txt.".
  const std::size_t end = rest.rfind(".txt.");
  if (end == std::string_view::npos) return false;
  const std::string_view token = rest.substr(end + 5);
  const bool tokenIsNumbers = !token.empty() && token.front() != '.' && token.back() != '.' &&
                              token.find("..") == std::string_view::npos &&
                              std::all_of(token.begin(), token.end(), [](char c) {
                                return (c >= '0' && c <= '9') || c == '.';
                              });
  DumpFileName target;
  if (!tokenIsNumbers || !parseDumpFileName(std::string(rest.substr(0, end + 4)), target)) {
    return false;
  }
  parts = std::move(target);
  return true;
}
