// The grammar of dump-file names: the ids in them and the parts of a whole or temporary name.
#include "dumpfiles/names.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <limits>
#include <vector>

#include "srm/dumpfiles.h"

namespace {

// The grammar's pieces, shared by the builders and the readers.
constexpr std::string_view kSubclientTag = "_SC_";
constexpr std::string_view kJobTag = "_JOB_";
constexpr std::string_view kDiscoveryJobTag = "_DISCOVERY_JOB_";
constexpr std::string_view kIterationTag = "_ITR_";
constexpr std::string_view kTextEnd = ".txt";
constexpr std::string_view kFailedEnd = ".failed";
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::string_view kAny = "*";
// The random part of a temporary's token, in hex digits.
constexpr std::size_t kTemporaryRandomDigits = 16;
// The words that the id readers look for: "JOB", "ITR" and "DISCOVERY".
constexpr std::string_view kJobWord = kJobTag.substr(1, kJobTag.size() - 2);
constexpr std::string_view kIterationWord = kIterationTag.substr(1, kIterationTag.size() - 2);
constexpr std::string_view kDiscoveryWord = kDiscoveryJobTag.substr(1, kDiscoveryJobTag.size() - 6);

// The application types that write dump files, ascending, with their begin names.
constexpr struct {
  unsigned long appType;
  const char* beginName;
} kDumpFileTypes[] = {
    {11, "SRMWinFSDump"}, {13, "SRMNASDump"},   {17, "SRMUxFSDump"},  {19, "SRMUxFSDump"},
    {21, "SRMUxFSDump"},  {29, "SRMUxFSDump"},  {33, "SRMWinFSDump"}, {34, "SRMWinFSDump"},
    {42, "SRMWinFSDump"}, {43, "SRMWinFSDump"}, {53, "SRMExchDump"},  {600, "SRMWinFSDump"},
    {601, "SRMOraDump"},  {602, "SRMSQLDump"},  {603, "SRMNASDump"},  {604, "SRMNETWDump"},
    {605, "SRMUxFSDump"}, {606, "SRMExchDump"}, {607, "SRMSPDump"},
};

// Whether text ends in end after some text of its own.
bool endsAfterText(std::string_view text, std::string_view end) {
  return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

// Leaves text untouched when the prefix is not there, so a caller can go on to try another one.
bool consume(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The text up to the first '_' (or the end), taken off text.
std::string_view takeField(std::string_view& text) {
  // The '_' stays at the front of text, because the prefixes consumed next begin with it.
  const std::size_t end = std::min(text.find('_'), text.size());
  const std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  return field;
}

}  // namespace

namespace srm_detail {
namespace {

// The number in decimal. Formatted by snprintf: std::to_string would make the library export
// the standard library's digit writer, which it did not before.
std::string decimal(std::int64_t number) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRId64, number);
  return text;
}
std::string decimal(unsigned long number) {
  char text[24];
  std::snprintf(text, sizeof text, "%lu", number);
  return text;
}

// The number in decimal, or "*" for none.
template <typename Number>
std::string numberOr(std::optional<Number> number) {
  return number ? decimal(*number) : std::string(kAny);
}

// A name or pattern of the form: the subclient, job and iteration parts as texts.
std::string composed(std::string_view beginName, const std::string& subclient, DumpFileForm form,
                     const std::string& job, std::string_view iteration) {
  std::string name(beginName);
  name.append(kSubclientTag).append(subclient);
  if (form == DumpFileForm::kDiscovery) {
    name.append(kDiscoveryJobTag).append(job);
  } else {
    name.append(kJobTag).append(job).append(1, '_').append(iteration);
  }
  return name.append(kTextEnd);
}

// The id after "<tag>_" at the first tag of the name, up to the terminator; an empty id when
// the name does not go on that way or the text there is not a number.
ParsedId parseIdAfter(std::string_view name, std::string_view tag, char terminator) {
  ParsedId parsed;
  const std::size_t at = name.find(tag);
  if (at == std::string_view::npos ||
      name.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return parsed;
  }
  // Skips the tag and the one character after it, checked below to be '_'. In
  // "SRMOraDump_SC_7_JOB_12_ITR_3.txt" the tag JOB is at 16, so start is 20, the '_' at 22 ends
  // the id, and "12" has length 2.
  const std::size_t start = at + tag.size() + 1;
  parsed.start = static_cast<int>(start);
  // When the name ends with the tag, start is one past its size; testing that first keeps
  // name[start - 1] inside the name.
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

const char* dumpFileBeginName(unsigned long appType) {
  for (const auto& row : kDumpFileTypes) {
    if (row.appType == appType) return row.beginName;
  }
  return nullptr;
}

std::optional<DumpFileForm> dumpFileFormOf(HXBkpLevel jobType) {
  switch (jobType) {
    case SRM_JOB_ITERATION:
      return DumpFileForm::kIteration;
    case SRM_JOB_DISCOVERY:
      return DumpFileForm::kDiscovery;
  }
  return std::nullopt;
}

std::string dumpFileName(std::string_view beginName, unsigned long subclientId, DumpFileForm form,
                         std::int64_t jobId, std::int64_t itrId) {
  std::string iteration(kIterationTag.substr(1));
  iteration += decimal(itrId);
  return composed(beginName, decimal(subclientId), form, decimal(jobId), iteration);
}

std::string dumpFileJobPattern(std::string_view beginName, std::optional<unsigned long> subclientId,
                               DumpFileForm form, std::optional<std::int64_t> jobId) {
  return composed(beginName, numberOr(subclientId), form, numberOr(jobId), kAny);
}

std::string dumpFileFailedPattern(std::string_view beginName,
                                  std::optional<unsigned long> subclientId, DumpFileForm form,
                                  std::optional<std::int64_t> jobId) {
  std::string pattern = dumpFileJobPattern(beginName, subclientId, form, jobId);
  pattern += kFailedEnd;
  return pattern;
}

std::string dumpFileBeginPattern(std::string_view beginName) {
  std::string pattern = dumpFileBeginPrefix(beginName);
  pattern += kAny;
  pattern += kTextEnd;
  return pattern;
}

std::string failedDumpFileBeginPattern(std::string_view beginName) {
  std::string pattern = dumpFileBeginPrefix(beginName);
  pattern += kAny;
  pattern += kFailedEnd;
  return pattern;
}

std::string dumpFileBeginPrefix(std::string_view beginName) {
  std::string prefix(beginName);
  prefix += '_';
  return prefix;
}

std::string dumpFileTemporaryName(std::string_view name, std::string_view token) {
  std::string temporary;
  temporary.reserve(name.size() + token.size() + 6);
  temporary += kDumpFileTemporaryPrefix;
  temporary += name;
  temporary += '.';
  temporary += token;
  temporary += kTemporaryEnd;
  return temporary;
}

std::string dumpFilePath(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path += directory;
  path += '/';
  path += name;
  return path;
}

ParsedId parseDumpFileJobId(std::string_view name) {
  const std::size_t discovery = name.find(kDiscoveryWord);
  const bool isDiscovery = discovery != std::string_view::npos && discovery > 0;
  return parseIdAfter(name, kJobWord, isDiscovery ? '.' : '_');
}

ParsedId parseDumpFileItrId(std::string_view name) {
  return parseIdAfter(name, kIterationWord, '.');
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
    // Division truncates towards zero, which makes this the exact limit for the next step: at
    // -922337203685477580 a digit 8 still fits and gives kMin, while a 9 is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // kMin has no positive counterpart, so 9223372036854775808 is refused without a '-' and
    // accepted with one.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

}  // namespace srm_detail

std::vector<unsigned long> dumpFileApplicationTypes() {
  std::vector<unsigned long> types(std::size(kDumpFileTypes));
  for (std::size_t i = 0; i < types.size(); ++i) types[i] = kDumpFileTypes[i].appType;
  return types;
}

std::string dumpFileFailedName(const std::string& name) {
  std::string failed = name;
  failed += kFailedEnd;
  return failed;
}

bool parseDumpFileName(const std::string& name, DumpFileName& parts) {
  std::string_view rest(name);
  DumpFileName parsed;
  if (endsAfterText(rest, kFailedEnd)) {
    parsed.failed = true;
    rest.remove_suffix(kFailedEnd.size());
  }
  if (!endsAfterText(rest, kTextEnd)) return false;
  rest.remove_suffix(kTextEnd.size());

  const std::size_t sc = rest.find(kSubclientTag);
  if (sc == 0 || sc == std::string_view::npos) return false;
  parsed.beginName.assign(rest.substr(0, sc));
  rest.remove_prefix(sc + kSubclientTag.size());
  const auto subclient = srm_detail::dumpFileIdNumber(takeField(rest));
  if (!subclient || *subclient < 0 || *subclient > 0xFFFFFFFF) return false;
  parsed.subclientId = static_cast<unsigned long>(*subclient);

  const bool discovery = consume(rest, kDiscoveryJobTag);
  if (!discovery && !consume(rest, kJobTag)) return false;
  const auto job = srm_detail::dumpFileIdNumber(takeField(rest));
  if (!job) return false;
  parsed.jobId = *job;
  if (!discovery) {
    if (!consume(rest, kIterationTag)) return false;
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
  if (!consume(rest, srm_detail::kDumpFileTemporaryPrefix) || !endsAfterText(rest, kTemporaryEnd)) {
    return false;
  }
  rest.remove_suffix(kTemporaryEnd.size());
  // The token is decimal numbers joined by dots, the last one of them or 16 lower-case hex
  // digits after them; none holds a 't', so the dump file's name ends at the last ".txt.".
  const std::string nameEnd = std::string(kTextEnd) + '.';
  const std::size_t end = rest.rfind(nameEnd);
  if (end == std::string_view::npos) return false;
  std::string_view token = rest.substr(end + nameEnd.size());
  const auto allOf = [](std::string_view text, bool (*digit)(char)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), digit);
  };
  const auto decimalDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto hexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  bool tokenIsNumbers = true;
  for (bool first = true; tokenIsNumbers && !token.empty(); first = false) {
    const std::size_t dot = std::min(token.find('.'), token.size());
    const std::string_view number = token.substr(0, dot);
    const bool last = dot == token.size();
    tokenIsNumbers =
        allOf(number, decimalDigit) ||
        (last && !first && number.size() == kTemporaryRandomDigits && allOf(number, hexDigit));
    token.remove_prefix(last ? dot : dot + 1);
    if (!last && token.empty()) tokenIsNumbers = false;  // a trailing dot
  }
  tokenIsNumbers = tokenIsNumbers && end + nameEnd.size() < rest.size();
  DumpFileName target;
  if (!tokenIsNumbers ||
      !parseDumpFileName(std::string(rest.substr(0, end + kTextEnd.size())), target)) {
    return false;
  }
  parts = std::move(target);
  return true;
}
